#!/usr/bin/env bash
# End to end: the real program on Qt's Wayland platform, under a headless weston of its own, in a
# session started from the command line against a real peer on 127.0.0.1.
#   wayland_session_e2e.sh <path to vastel>
# Only WAYLAND_DISPLAY names a display, so the window can only come up through Qt's Wayland
# plugin. Headless weston has no input devices and nothing here can press keys in it, so the
# command line does the work: `vastel 127.0.0.1 PORT` connects to a peer that sends 3 MiB and
# closes its sending side. The bytes must reach the transcript's file in $XDG_CACHE_HOME/vastel
# exactly (the capture file starts only once the options dialog has been shown); the program's
# own Wayland protocol log must show a toplevel titled "Vastel" that the compositor configured and
# that was given a buffer; the program must still run after the peer's close, end at SIGTERM, and
# have sent the peer nothing.
# Exits 77 (reported as skipped) only when weston cannot start its headless compositor here.
set -euo pipefail

vastel=$1
here=$(dirname "$0")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v weston >/dev/null || fail "weston is not installed (scripts/setup installs it)"

# libwayland finds the compositor in XDG_RUNTIME_DIR, which must belong to us with mode 0700.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
unset DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE WAYLAND_SOCKET
export WAYLAND_DISPLAY=vastel-e2e

weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width=1024 --height=768 \
  --idle-time=0 --no-config --log="$work/weston.log" >/dev/null 2>&1 &
weston_pid=$!
pids+=($weston_pid)
for _ in $(seq 1 100); do
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "skipped: headless weston cannot start here: $(tail -3 "$work/weston.log" 2>/dev/null | tr '\n' ' ')"
    exit 77
  fi
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "weston made no socket: $(tail -5 "$work/weston.log")"

# The peer sends 3 MiB of random bytes, closes its sending side, then reads until the program's
# end closes. It prints its port, then what came back.
sent="$work/sent"
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(20).randbytes(3 << 20))' >"$sent"
python3 "$here/wayland_peer.py" serve "$sent" >"$work/peer" 2>&1 &
peer=$!
pids+=($peer)
for _ in $(seq 1 50); do [ -s "$work/peer" ] && break; sleep 0.1; done
port=$(head -1 "$work/peer")
[[ $port =~ ^[0-9]+$ ]] || fail "the peer did not start: $(cat "$work/peer")"

WAYLAND_DEBUG=client "$vastel" 127.0.0.1 "$port" >"$work/vastel.log" 2>&1 &
app=$!
pids+=($app)
said() { grep -v '^\[' "$work/vastel.log" | tail -5; }

# What arrived, seen where the transcript keeps it: full 1 MiB blocks go to an unlinked file in
# $XDG_CACHE_HOME/vastel that the program holds open.
spilled() { python3 "$here/wayland_peer.py" spilled "$app" "$XDG_CACHE_HOME/vastel/" "$sent"; }
for _ in $(seq 1 300); do
  spilled && break
  kill -0 "$app" 2>/dev/null || fail "the program ended: $(said)"
  sleep 0.1
done
spilled || fail "the received bytes are not in the transcript's file in $XDG_CACHE_HOME/vastel: $(ls -l "/proc/$app/fd")"
[ -z "$(ls -A "$XDG_CACHE_HOME/vastel")" ] || fail "the transcript's file has a name: $(ls -A "$XDG_CACHE_HOME/vastel")"

# The window, from the client's side of the protocol: xdg_surface@S.get_toplevel(new id
# xdg_toplevel@T), T titled "Vastel", S configured and acknowledged, the wl_surface given a buffer.
log="$work/vastel.log"
toplevel=$(sed -n 's/.*-> xdg_toplevel@\([0-9]*\)\.set_title("Vastel").*/\1/p' "$log" | head -1)
[ -n "$toplevel" ] || fail "no toplevel titled Vastel; the program said: $(said)"
xdg_surface=$(sed -n "s/.*-> xdg_surface@\([0-9]*\)\.get_toplevel(new id xdg_toplevel@$toplevel).*/\1/p" "$log" | head -1)
surface=$(sed -n "s/.*get_xdg_surface(new id xdg_surface@$xdg_surface, wl_surface@\([0-9]*\)).*/\1/p" "$log" | head -1)
[ -n "$surface" ] || fail "toplevel $toplevel has no surface in the log"
grep -q "[0-9]\] xdg_surface@$xdg_surface\.configure(" "$log" || fail "the compositor never configured the window"
grep -q -- "-> xdg_surface@$xdg_surface\.ack_configure(" "$log" || fail "the window never acknowledged its configuration"
grep -q -- "-> wl_surface@$surface\.attach(wl_buffer@" "$log" || fail "the window was never given a buffer"

# The peer has sent everything and closed its side; the program runs on until SIGTERM ends it.
for _ in $(seq 1 100); do [ "$(sed -n 2p "$work/peer")" = sent ] && break; sleep 0.1; done
[ "$(sed -n 2p "$work/peer")" = sent ] || fail "the peer could not send everything: $(cat "$work/peer")"
sleep 0.5
kill -0 "$app" 2>/dev/null || { status=0; wait "$app" || status=$?; fail "the program ended by itself with status $status: $(said)"; }
kill -TERM "$app"
status=0
wait "$app" || status=$?
[ "$status" -eq 143 ] || fail "the program ended with status $status at SIGTERM"
# Its end closed with it: the peer has read to the end, and nothing came from the program.
wait "$peer" || fail "the peer failed: $(cat "$work/peer")"
[ "$(sed -n 3p "$work/peer")" = "closed, 0 bytes back" ] || fail "peer: $(cat "$work/peer")"
echo "e2e Wayland session: ok"
