#!/usr/bin/env bash
# End to end: the real program under Xvfb, driven with xdotool as a person would, against an nc peer.
#   xvfb-run -a session_e2e.sh <path to vastel>
# First run: the setup dialog through Alt+S, host and port typed, OK, Exit. Second run: the stored
# settings enable Connect; Alt+C connects to `nc -l`, the disabled commands' keys type nothing, a
# typed line goes out, Alt+A cancels, Exit.
set -euo pipefail

vastel=$1
source "$(dirname "$0")/../support/x_session.sh"

# The peer's port.
port=$(free_port)

wait_window() {  # name → window id
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "window '$1' did not appear"
}

focus_and_key() {  # window, keys...
  local w=$1; shift
  xdotool windowfocus --sync "$w"
  xdotool key --delay 50 "$@"
}

wait_exit() {  # pid
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }; sleep 0.1; done
  fail "the program did not end"
}

# --- First run: enter the settings.
"$vastel" >"$work/run1.log" 2>&1 &
app=$!
pids+=($app)
main=$(wait_window Vastel)
focus_and_key "$main" alt+s
setup=$(wait_window Setup)
# The host edit has the focus first; the port edit follows in the tab order.
focus_and_key "$setup" ctrl+a
xdotool type --delay 20 "127.0.0.1"
xdotool key Tab ctrl+a
xdotool type --delay 20 "$port"
xdotool key Return
for _ in $(seq 1 50); do xdotool search --onlyvisible --name '^Setup$' >/dev/null 2>&1 || break; sleep 0.1; done
focus_and_key "$main" alt+x
wait_exit "$app" || fail "first run ended with status $?"

reg="$XDG_CONFIG_HOME/vastel/registry.reg"
[ -f "$reg" ] || fail "no settings file after the first run"
grep -q "^\"IP_port\"=\"$port\"" "$reg" || fail "IP_port not stored: $(cat "$reg")"
grep -q '^"IP_addres"="127.0.0.1"' "$reg" || fail "IP_addres not stored: $(cat "$reg")"

# --- Second run: connect, send, cancel, exit.
nc -l 127.0.0.1 "$port" >"$work/received" &
peer=$!
pids+=($peer)
sleep 0.3
"$vastel" >"$work/run2.log" 2>&1 &
app=$!
pids+=($app)
main=$(wait_window Vastel)
focus_and_key "$main" alt+c
# Typing may start once the connection stands (state 01 in the kernel's table, peer's port local).
hexport=$(printf '%04X' "$port")
for _ in $(seq 1 100); do
  awk -v p=":$hexport" '$2 ~ p"$" && $4 == "01" {found=1} END {exit !found}' /proc/net/tcp && break
  sleep 0.1
done
# In a session Connect, Listen and IP Setup are disabled: their keys must type nothing.
xdotool key --delay 50 alt+c alt+l alt+s
xdotool type --delay 20 "HELO e2e"
xdotool key Return
for _ in $(seq 1 50); do grep -q "HELO e2e" "$work/received" 2>/dev/null && break; sleep 0.1; done
focus_and_key "$main" alt+a
# Cancel closes the connection abortively: the peer sees it end.
for _ in $(seq 1 50); do kill -0 "$peer" 2>/dev/null || break; sleep 0.1; done
kill -0 "$peer" 2>/dev/null && fail "the peer's connection was not closed by Cancel"
focus_and_key "$main" alt+x
wait_exit "$app" || fail "second run ended with status $?"

printf 'HELO e2e\r\n' | cmp -s - "$work/received" || fail "peer received: $(od -c "$work/received" | head)"
grep -q '^"Add_1310_chars"=dword:00000001' "$reg" || fail "Add_1310_chars not stored: $(cat "$reg")"
grep -q '^"Save_data"=dword:00000000' "$reg" || fail "Save_data not stored: $(cat "$reg")"
grep -q '^"Filename"=""' "$reg" || fail "Filename not stored: $(cat "$reg")"
echo "e2e session: ok"
