# Test support, sourced by the scripts that run the program under Xvfb: a work folder and the
# processes started (in `pids`) removed and ended at exit, fail(), the program's X environment
# with its own settings folder, and free_port().
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no X display: run under xvfb-run"
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# A port on the loopback address that was free a moment ago.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
