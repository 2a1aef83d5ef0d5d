#!/usr/bin/env bash
# The command line as a process sees it, with no display: help, version, usage errors, no display.
#   command_line_test.sh <path to vastel> <version>
# Each case: the arguments, the environment's display, the exit status, and what stdout and stderr
# must hold.
set -uo pipefail

vastel=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
failures=0

# A display number on which no X server runs: no lock file and no socket.
unused=990
while [ -e "/tmp/.X$unused-lock" ] || [ -e "/tmp/.X11-unix/X$unused" ]; do unused=$((unused + 1)); done

usage='Usage: vastel [HOST [PORT]]
       vastel -l|--listen [-k|--keep-listening] [PORT]
       vastel -h|--help | -v|--version'

# check <name> <status> <stdout> <stderr> <env...> -- <args...>
# stdout and stderr are the whole expected texts; "Usage*" stands for a text that starts with the usage.
check() {
  local name=$1 status=$2 out=$3 err=$4; shift 4
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "${env[@]}" "$vastel" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, not $status")
  matches "$work/out" "$out" || problems+=("stdout: $(cat "$work/out")")
  matches "$work/err" "$err" || problems+=("stderr: $(cat "$work/err")")
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL $name: ${problems[*]}" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

matches() {  # file, expected text ("Usage*": starts with the usage and goes on)
  if [ "$2" = "Usage*" ]; then
    [ "$(head -3 "$1")" = "$usage" ] && [ "$(wc -l <"$1")" -gt 3 ]
  else
    [ "$(cat "$1")" = "$2" ]
  fi
}

check help 0 "Usage*" "" -- --help
check help_short 0 "Usage*" "" -- -h
check help_wins_over_arguments 0 "Usage*" "" -- example.org 80 --help
check version 0 "vastel $version" "" -- --version
check version_short 0 "vastel $version" "" -- -v
check unknown_option 2 "" "vastel: Unknown option 'bogus'.
$usage" -- --bogus example.org
check unknown_short_option 2 "" "vastel: Unknown option 'x'.
$usage" -- -x
check value_after_listen 2 "" "vastel: Unexpected value after '--listen'.
$usage" -- --listen=23
check third_argument 2 "" "vastel: Unexpected argument 'extra'.
$usage" -- example.org 80 extra
check second_argument_when_listening 2 "" "vastel: Unexpected argument '80'.
$usage" -- --listen example.org 80
check no_display_at_all 1 "" "vastel: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set" -- example.org 80
check xcb_without_display 1 "" "vastel: cannot open a display: DISPLAY is not set" QT_QPA_PLATFORM=xcb --
check no_x_server 1 "" "vastel: cannot open a display: no X server can be reached at :$unused" DISPLAY=:$unused --
check no_x_server_in_a_list 1 "" "vastel: cannot open a display: no X server can be reached at :$unused" QT_QPA_PLATFORM='xcb;xcb' DISPLAY=:$unused --
check bad_display_name 1 "" "vastel: cannot open a display: DISPLAY 'no:such:display' is not a valid display name" DISPLAY=no:such:display --
# A Wayland display where no compositor listens: Qt would abort; the check says so and exits 1.
runtime="$work/runtime"
check no_wayland_compositor 1 "" "vastel: cannot open a display: no Wayland compositor can be reached at $runtime/wayland-absent" WAYLAND_DISPLAY=wayland-absent XDG_RUNTIME_DIR="$runtime" --
check wayland_display_as_a_path 1 "" "vastel: cannot open a display: no Wayland compositor can be reached at $runtime/elsewhere" WAYLAND_DISPLAY="$runtime/elsewhere" XDG_RUNTIME_DIR=/nonexistent --
check wayland_without_runtime_dir 1 "" "vastel: cannot open a display: XDG_RUNTIME_DIR is not set, so the Wayland display 'wayland-0' cannot be found" -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0 --
check wayland_session_type_alone 1 "" "vastel: cannot open a display: no Wayland compositor can be reached at $runtime/wayland-0" XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR="$runtime" --
check wayland_then_x11 1 "" "vastel: cannot open a display: no Wayland compositor can be reached at $runtime/wayland-absent; no X server can be reached at :$unused" WAYLAND_DISPLAY=wayland-absent XDG_RUNTIME_DIR="$runtime" DISPLAY=:$unused --
check wayland_listed 1 "" "vastel: cannot open a display: no Wayland compositor can be reached at $runtime/wayland-absent" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-absent XDG_RUNTIME_DIR="$runtime" --

# None of these runs reads or writes the settings.
[ ! -e "$XDG_CONFIG_HOME" ] || { echo "FAIL: settings written: $(find "$XDG_CONFIG_HOME")" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
