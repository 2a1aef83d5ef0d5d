#!/usr/bin/env bash
# End to end: the command line starts the session with no key pressed, under Xvfb, against real peers.
#   xvfb-run -a command_line_e2e.sh <path to vastel>
# `vastel 127.0.0.1 PORT` connects to `nc -l`; `vastel --listen PORT` accepts an nc client;
# `vastel -l` listens on the stored port. None of them changes the stored host and port. An X
# server that refuses the connection, or a screen it lacks, ends the program with status 1.
set -euo pipefail

vastel=$1
source "$(dirname "$0")/../support/x_session.sh"


# The stored settings every run starts from: a host and a port that no run here uses.
stored_port=$(free_port)
reg="$XDG_CONFIG_HOME/vastel/registry.reg"
store_settings() {
  mkdir -p "$(dirname "$reg")"
  printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\Ardo\Vastel\Settings]' \
    "\"IP_port\"=\"$stored_port\"" '"IP_addres"="localhost"' \
    '"Add_1310_chars"=dword:00000001' '"Save_data"=dword:00000000' '"Filename"=""' >"$reg"
}
stored_unchanged() {
  grep -q "^\"IP_port\"=\"$stored_port\"" "$reg" || fail "$1: IP_port changed: $(cat "$reg")"
  grep -q '^"IP_addres"="localhost"' "$reg" || fail "$1: IP_addres changed: $(cat "$reg")"
}

# A socket in /proc/net/tcp with this local port and state (01 established, 0A listening).
wait_socket() {  # port, state
  local hexport
  hexport=$(printf '%04X' "$1")
  for _ in $(seq 1 100); do
    awk -v p=":$hexport" -v s="$2" '$2 ~ p"$" && $4 == s {found=1} END {exit !found}' /proc/net/tcp && return
    sleep 0.1
  done
  fail "no socket on port $1 in state $2"
}

wait_window() {  # pid → window id
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --pid "$1" --name '^Vastel$' 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "the window did not appear; the program said: $(cat "$work"/run*.log 2>/dev/null | grep -v XDG_RUNTIME_DIR | tail -5)"
}

wait_file() {  # file, text
  for _ in $(seq 1 50); do grep -q "$2" "$1" 2>/dev/null && return; sleep 0.1; done
  fail "'$2' did not arrive: $(od -c "$1" | head)"
}

type_line() {  # window, text: typed into the input line, sent with Enter
  xdotool windowfocus --sync "$1"
  xdotool type --delay 20 "$2"
  xdotool key Return
}

exit_program() {  # window, pid
  xdotool windowfocus --sync "$1"
  xdotool key --delay 50 alt+x
  for _ in $(seq 1 100); do kill -0 "$2" 2>/dev/null || { wait "$2" || fail "the program ended with status $?"; return; }; sleep 0.1; done
  fail "the program did not end"
}

# --- vastel 127.0.0.1 PORT: connected with no key pressed; the session carries a typed line.
store_settings
port=$(free_port)
nc -l 127.0.0.1 "$port" >"$work/peer1" & pids+=($!)
wait_socket "$port" 0A
"$vastel" 127.0.0.1 "$port" >"$work/run1.log" 2>&1 & app=$!; pids+=($app)
main=$(wait_window "$app")
wait_socket "$port" 01
type_line "$main" "HELO cli"
wait_file "$work/peer1" "HELO cli"
exit_program "$main" "$app"
stored_unchanged "vastel 127.0.0.1 PORT"

# --- vastel --listen PORT: a client connects, is accepted, and receives a typed line.
store_settings
port=$(free_port)
"$vastel" --listen "$port" >"$work/run2.log" 2>&1 & app=$!; pids+=($app)
main=$(wait_window "$app")
wait_socket "$port" 0A
nc -d 127.0.0.1 "$port" </dev/null >"$work/peer2" & pids+=($!)
wait_socket "$port" 01
type_line "$main" "welcome"
wait_file "$work/peer2" "welcome"
exit_program "$main" "$app"
stored_unchanged "vastel --listen PORT"

# --- vastel -l: listens on the stored port.
store_settings
"$vastel" -l >"$work/run3.log" 2>&1 & app=$!; pids+=($app)
main=$(wait_window "$app")
wait_socket "$stored_port" 0A
exit_program "$main" "$app"
stored_unchanged "vastel -l"

# --- An X server that refuses the connection (no cookie), a screen it does not have.
no_display() {  # name, expected reason, environment...
  local name=$1 expected=$2 status=0; shift 2
  env "$@" "$vastel" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$name: exit status $status"
  [ "$(cat "$work/err")" = "vastel: cannot open a display: $expected" ] || fail "$name: stderr: $(cat "$work/err")"
}
no_display refused "the X server at $DISPLAY refused the connection: Authorization required, but no authorization protocol specified" XAUTHORITY=/dev/null
no_display "no such screen" "the X server at $DISPLAY.7 has no such screen" DISPLAY="$DISPLAY.7"
echo "e2e command line: ok"
