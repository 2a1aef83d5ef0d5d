#!/usr/bin/env bash
# The install tree: `cmake --install` into a fresh prefix holds exactly the listed files, and the
# desktop entry, the AppStream metadata, the icons and the manual page pass their validators; the
# metadata names a home page and screenshots whose images are committed at their sizes.
#   install_tree_test.sh <build dir> <list of installed files>
set -euo pipefail

build=$1
expected=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

if ! diff -u "$expected" <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >&2; then
  fail "the installed files differ from $expected (- expected, + installed)"
fi

desktop=$prefix/share/applications/org.example.Vastel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.example.Vastel.metainfo.xml" || fail "appstreamcli validate"
# The whole tree: the metainfo's launchable finds the desktop entry, the entry finds its icon.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

# Each screenshot's image is desktop/screenshots/<its file name>, as wide and high as it says.
python3 - "$prefix/share/metainfo/org.example.Vastel.metainfo.xml" "$(dirname "$0")/../../desktop/screenshots" <<'EOF' || fail "the metainfo's home page or screenshots"
import os, struct, sys
import xml.etree.ElementTree as ElementTree
component = ElementTree.parse(sys.argv[1]).getroot()
homepage = component.findtext("url[@type='homepage']") or ""
assert homepage.startswith("https://"), "no https home page: %r" % homepage
images = component.findall("screenshots/screenshot/image")
assert images, "no screenshot"
for image in images:
    path = os.path.join(sys.argv[2], os.path.basename(image.text))
    header = open(path, "rb").read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG"
    size = "%dx%d" % struct.unpack(">II", header[16:24])
    stated = "%sx%s" % (image.get("width"), image.get("height"))
    assert size == stated, "%s is %s, the metainfo says %s" % (path, size, stated)
EOF

icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the entry's icon '$icon' is not installed"

# Each PNG is the size its folder names (width and height from the PNG header).
for png in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [ "$size" = "$folder" ] || fail "$png is $size"
done

# The manual page formats without a single warning.
warnings=$(zcat "$prefix/share/man/man1/vastel.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "the manual page: $warnings"

echo "install tree: $(wc -l < "$expected") files as listed, validators pass"
