#!/usr/bin/env bash
# The Debian package that `make deb` built, when there is one: it holds exactly the installed
# files under /usr, in section net, with its library dependencies, Qt's Wayland platform
# recommended, and a stripped program.
#   package_contents_test.sh <folder of the package> <version> <list of installed files>
# Exits 77 (reported as skipped) when no package was built or dpkg-deb is missing.
set -euo pipefail

folder=$1
version=$2
expected=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v dpkg-deb >/dev/null; then
  echo "skipped: dpkg-deb is not installed"
  exit 77
fi
shopt -s nullglob
packages=("$folder"/vastel_"$version"_*.deb)
if [ ${#packages[@]} -eq 0 ]; then
  echo "skipped: no vastel_${version}_*.deb in $folder (make deb builds it)"
  exit 77
fi
deb=${packages[0]}
[ "$(basename "$deb")" = "vastel_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"

if ! diff -u <(sed 's|^|usr/|' "$expected") \
     <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort) >&2; then
  fail "the package's files differ from $expected (- expected, + packaged)"
fi

[ "$(dpkg-deb --field "$deb" Section)" = net ] || fail "section $(dpkg-deb --field "$deb" Section)"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

recommends=$(dpkg-deb --field "$deb" Recommends)
[ "$recommends" = qt6-wayland ] || fail "Recommends is '$recommends', not qt6-wayland"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
if readelf --section-headers "$unpacked/usr/bin/vastel" | grep -qE '\.symtab|\.debug_info'; then
  fail "usr/bin/vastel is not stripped"
fi

echo "$(basename "$deb"): $(wc -l < "$expected") files as listed, section net, depends on $depends, recommends $recommends"
