#!/usr/bin/env bash
# The desktop entry's StartupWMClass is the class the program's window carries, so that the
# desktop ties the running window to its menu entry.
#   xvfb-run -a window_class_test.sh <path to vastel> <desktop entry>
set -euo pipefail

vastel=$1
entry=$2
source "$(dirname "$0")/../support/x_session.sh"

"$vastel" & pid=$!; pids+=($pid)
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the window did not appear"

# WM_CLASS(STRING) = "instance", "class"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$class" ] || fail "the window has no WM_CLASS"
[ "$class" = "$wanted" ] || fail "the window's class is '$class', the entry says '$wanted'"
echo "window class $class, as the desktop entry says"
