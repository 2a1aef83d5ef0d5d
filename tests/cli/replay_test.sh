#!/usr/bin/env bash
# vastel --replay without a display: captures that cannot be replayed, usage errors, peers that
# answer otherwise than recorded, peers that cannot be reached, --listen for a client, TLS both
# ways, a UDP session against dnsmasq, colour on a terminal only, and SIGINT.
#   replay_test.sh <path to vastel>
# Every peer is real and on 127.0.0.1: a Python server with one behaviour per case, nc, dnsmasq.
set -uo pipefail

vastel=$1
here=$(cd "$(dirname "$0")" && pwd)
pcap="python3 $here/replay_pcap.py"
work=$(mktemp -d)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# check <name> <status> <stdout holds> <stderr holds> -- <args...>
# An empty expectation checks nothing; each other one is a fixed text that must be found.
check() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  "$vastel" "$@" >"$work/out" 2>"$work/err" </dev/null
  judge "$name" $? "$status" "$out" "$err"
}

judge() {
  local name=$1 got=$2 status=$3 out=$4 err=$5 problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, not $status")
  [ -z "$out" ] || grep -qF -- "$out" "$work/out" || problems+=("stdout lacks '$out'")
  [ -z "$err" ] || grep -qF -- "$err" "$work/err" || problems+=("stderr lacks '$err'")
  if [ ${#problems[@]} -gt 0 ]; then
    fail "$name: ${problems[*]}; stdout: $(cat "$work/out"); stderr: $(cat "$work/err")"
  else
    echo "ok   $name"
  fi
}

# A port nobody listens on, TCP and UDP alike.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts replay_peer.py in MODE; its port in $peer_port.
start_peer() {
  rm -f "$work/port"
  python3 "$here/replay_peer.py" "$work/port" "$1" &
  children+=($!)
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  peer_port=$(cat "$work/port")
}

# Starts vastel in the background with the arguments; its pid in $replay_pid, and once it
# listens, its port in $listen_port.
start_replay() {
  "$vastel" "$@" >"$work/out" 2>"$work/err" </dev/null &
  replay_pid=$!
  children+=($replay_pid)
  listen_port=""
  for _ in $(seq 100); do
    listen_port=$(sed -n 's/^Listening at port \([0-9]*\).*/\1/p' "$work/out")
    [ -n "$listen_port" ] && break
    sleep 0.05
  done
}

hello_flow='{"client": 40001, "server": 7000, "events": [["c", "hello\r\n"], ["s", "world\r\n"], ["cfin"], ["sfin"]]}'
$pcap tcp "$work/hello.pcap" "[$hello_flow]"
$pcap tcp "$work/handshake.pcap" '[{"client": 40002, "server": 7000, "events": [["cfin"], ["sfin"]]}]'
$pcap tcp "$work/two.pcap" "[$hello_flow, {\"client\": 40003, \"server\": 7001, \"events\": [[\"c\", \"second\r\n\"], [\"s\", \"world\r\n\"]]}]"
$pcap tcp "$work/resent.pcap" '[{"client": 40004, "server": 7000, "events": [["c~", "hel", "lo\r\n"], ["s*", "world\r\n"], ["cfin"], ["sfin"]]}]'
echo "not a capture" >"$work/text.pcap"
head -c -5 "$work/hello.pcap" >"$work/cut.pcap"

# Captures that cannot be replayed, and usage errors: exit 2 and a line that says why.
check missing_file 2 "" "absent.pcap: not a capture file libpcap can read" -- --replay "$work/absent.pcap"
check not_a_capture 2 "" "text.pcap: not a capture file libpcap can read" -- --replay "$work/text.pcap"
check truncated 2 "" "cut.pcap: the capture is cut short after 8 packets" -- --replay "$work/cut.pcap"
check no_payload 2 "" "handshake.pcap: no TCP or UDP payload in its 5 packets" -- --replay "$work/handshake.pcap"
check no_such_stream 2 "" "two.pcap: it holds no stream 2: its streams are 0 to 1" -- --replay "$work/two.pcap" --stream 2
check no_udp_flow 2 "" "no UDP flow among its 1 streams (-u)" -- --replay "$work/hello.pcap" -u
check keep_listening_alone 2 "" "vastel: --keep-listening goes with --listen." -- --replay "$work/hello.pcap" --keep-listening
check zero_timeout 2 "" "vastel: --timeout '0' is not a number of seconds above 0." -- --replay "$work/hello.pcap" --timeout 0
check bad_pattern 2 "" "vastel: --ignore '(': missing closing parenthesis at offset 1." -- --replay "$work/hello.pcap" --ignore "("
check tls_over_udp 2 "" "vastel: --tls and -u do not go together" -- --replay "$work/hello.pcap" --tls -u
check third_argument 2 "" "vastel: Unexpected argument 'extra'." -- --replay "$work/hello.pcap" 127.0.0.1 80 extra
check port_after_listen_port 2 "" "vastel: Unexpected argument '81'." -- --replay "$work/hello.pcap" --listen 80 81
check bad_port_text 2 "" "'no-such-service' is not a valid integer value" -- --replay "$work/hello.pcap" 127.0.0.1 no-such-service
check no_file_name 2 "" "Usage: vastel --replay SESSION.pcap [HOST [PORT]]" -- --replay

# Peers that answer otherwise than recorded: exit 1 and where.
while read -r mode out; do
  start_peer "$mode"
  check "peer_$mode" "$([ "$mode" = reply ] && echo 0 || echo 1)" "$out" "" -- \
    --replay "$work/hello.pcap" 127.0.0.1 "$peer_port" --timeout 0.5
done <<'EOF'
reply matched: 2 turns, 7 bytes sent and 7 received as recorded, and the close
more the server sent more than recorded, from offset 7 (turn 2)
less the server closed at offset 3 (turn 2), 4 bytes before the recording's end
close the server closed at offset 0 (turn 2), 7 bytes before the recording's end
silent turn 2 waited 0.5 s: the server sent 0 of its 7 bytes recorded there
other the server's bytes differ from the recording at offset 0 (turn 2)
keep the server did not close within 0.5 s after turn 2, as it did in the recording
EOF
# The difference shown as text and hex, the place marked under both.
start_peer other
check difference_shown 1 '  received  "World\r\n"' "" -- --replay "$work/hello.pcap" 127.0.0.1 "$peer_port"
grep -qxF '  received  57 6f 72 6c 64 0d 0a' "$work/out" || fail "difference_shown: no hex line: $(cat "$work/out")"
grep -qxF '            ^' "$work/out" || fail "difference_shown: no mark: $(cat "$work/out")"
grep -q $'\x1b' "$work/out" && fail "difference_shown: colour in a pipe"
# On a terminal the differing byte is coloured.
start_peer other
script -qec "'$vastel' --replay '$work/hello.pcap' 127.0.0.1 $peer_port" /dev/null >"$work/out" 2>&1
grep -qF $'\x1b[31mW' "$work/out" && echo "ok   colour_on_a_terminal" || fail "colour_on_a_terminal: $(cat -v "$work/out")"
# Segments captured out of order, and twice, give the stream as it was sent.
start_peer reply
check segments_put_in_order 0 "matched: 2 turns, 7 bytes sent and 7 received as recorded" "" -- --replay "$work/resent.pcap" 127.0.0.1 "$peer_port"
# Several streams: the first is taken and the choice told; --stream takes another.
start_peer reply
check first_of_two 0 "matched" "replaying stream 0 (--stream N takes another)" -- --replay "$work/two.pcap" 127.0.0.1 "$peer_port"
start_peer reply
check second_of_two 0 "turn 1: sent 8 bytes" "1: TCP 127.0.0.1:40003 > 127.0.0.1:7001, 8 + 7 bytes" -- --replay "$work/two.pcap" --stream 1 127.0.0.1 "$peer_port"

# Nobody there: exit 3.
port=$(free_port)
check tcp_refused 3 "" "vastel: cannot connect to 127.0.0.1 at port $port: Error 10061" -- --replay "$work/hello.pcap" 127.0.0.1 "$port"
check unknown_host 3 "" "vastel: cannot find the host no-such-host.invalid" -- --replay "$work/hello.pcap" no-such-host.invalid 80

# The server's side for a real client: nc gets the recorded answer.
start_replay --replay "$work/hello.pcap" --listen 0
answer=$(printf 'hello\r\n' | nc -N 127.0.0.1 "$listen_port")
wait "$replay_pid"
judge listen_for_nc $? 0 "matched: 2 turns, 7 bytes sent and 7 received as recorded" ""
[ "$answer" = $'world\r' ] || fail "listen_for_nc: nc got '$answer'"
# A client that says something else.
start_replay --replay "$work/hello.pcap" --listen 0
printf 'howdy\r\n' | nc -N 127.0.0.1 "$listen_port" >/dev/null
wait "$replay_pid"
judge listen_other_client $? 1 "the client's bytes differ from the recording at offset 1 (turn 1)" ""
# One client after another, until SIGINT: 130, and the port free again.
start_replay --replay "$work/hello.pcap" --listen 0 --keep-listening
first=$(printf 'hello\r\n' | nc -N 127.0.0.1 "$listen_port")
second=$(printf 'hello\r\n' | nc -N 127.0.0.1 "$listen_port")
kill -INT "$replay_pid"
wait "$replay_pid"
judge keep_listening_until_sigint $? 130 "matched" ""
[ "$first$second" = $'world\rworld\r' ] || fail "keep_listening: the clients got '$first' and '$second'"
[ "$(grep -c '^matched' "$work/out")" -eq 2 ] || fail "keep_listening: $(cat "$work/out")"
python3 -c "import socket; socket.socket().bind(('0.0.0.0', $listen_port))" || fail "keep_listening: port $listen_port still taken"
# SIGINT while a turn waits for a silent server.
start_peer silent
start_replay --replay "$work/hello.pcap" 127.0.0.1 "$peer_port"
for _ in $(seq 100); do grep -q "turn 1: sent" "$work/out" && break; sleep 0.05; done
kill -INT "$replay_pid"
wait "$replay_pid"
judge sigint_while_waiting $? 130 "turn 1: sent 7 bytes" ""

# TLS: against openssl s_server (-rev answers each line reversed), trusted through
# SSL_CERT_FILE, and untrusted; and as the server for openssl s_client, with the certificate and
# key that Options would hold.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
$pcap tcp "$work/rev.pcap" '[{"client": 40005, "server": 7000, "events": [["c", "hello\n"], ["s", "olleh\n"], ["cfin"], ["sfin"]]}]'
start_tls_server() {
  tls_port=$(free_port)
  openssl s_server -accept "$tls_port" -cert "$work/cert.pem" -key "$work/key.pem" -rev -naccept 1 \
    >"$work/s_server.log" 2>&1 &
  children+=($!)
  for _ in $(seq 100); do grep -q ACCEPT "$work/s_server.log" && break; sleep 0.05; done
}
start_tls_server
SSL_CERT_FILE="$work/cert.pem" check tls_trusted 0 "matched: 2 turns, 6 bytes sent and 6 received" "" -- --replay "$work/rev.pcap" --tls 127.0.0.1 "$tls_port"
start_tls_server
check tls_untrusted 3 "" "vastel: the certificate of 127.0.0.1 did not verify: self-signed certificate" -- --replay "$work/rev.pcap" --tls 127.0.0.1 "$tls_port"
check tls_listen_without_files 2 "" "vastel: --tls --listen needs a certificate file and a key file" -- --replay "$work/rev.pcap" --tls --listen 0
mkdir -p "$XDG_CONFIG_HOME/vastel"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n"TLS_certificate"="%s"\n"TLS_key"="%s"\n' \
  "$work/cert.pem" "$work/key.pem" >"$XDG_CONFIG_HOME/vastel/registry.reg"
start_replay --replay "$work/rev.pcap" --tls --listen 0
answer=$(printf 'hello\n' | timeout 10 openssl s_client -connect 127.0.0.1:"$listen_port" -quiet -CAfile "$work/cert.pem" 2>/dev/null)
wait "$replay_pid"
judge tls_listen $? 0 "turn 2: sent 6 bytes" ""
[ "$answer" = olleh ] || fail "tls_listen: s_client got '$answer'"

# UDP: a real query to dnsmasq, replayed against it, against one with other data, and served.
dns_port=$(free_port)
other_port=$(free_port)
for entry in "$dns_port 192.0.2.7" "$other_port 192.0.2.8"; do
  read -r port address <<<"$entry"
  dnsmasq -k --port="$port" --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts \
    --conf-file=/dev/null --pid-file= --address=/replay.test/"$address" 2>"$work/dnsmasq-$port.log" &
  children+=($!)
done
for _ in $(seq 100); do $pcap dns "$dns_port" replay.test "$work/dns.pcap" 2>/dev/null && break; sleep 0.05; done
for _ in $(seq 100); do [ "$($pcap ask "$other_port" replay.test 2>/dev/null)" = 192.0.2.8 ] && break; sleep 0.05; done
check udp_as_recorded 0 "matched: 2 turns, 29 bytes sent and 45 received as recorded" "" -- --replay "$work/dns.pcap" -u
check udp_other_data 1 "the server's bytes differ from the recording at offset 44 of datagram 1 (turn 2)" "" -- --replay "$work/dns.pcap" -u 127.0.0.1 "$other_port"
check udp_ignoring_the_address 0 "matched" "" -- --replay "$work/dns.pcap" -u 127.0.0.1 "$other_port" --ignore '\xc0\x00\x02.$'
port=$(free_port)
check udp_refused 3 "" "vastel: 127.0.0.1 at port $port refused the datagrams (port unreachable)" -- --replay "$work/dns.pcap" 127.0.0.1 "$port"
start_replay --replay "$work/dns.pcap" -u --listen 0
answer=$($pcap ask "$listen_port" replay.test)
wait "$replay_pid"
judge udp_listen $? 0 "turn 2: sent 45 bytes" ""
[ "$answer" = 192.0.2.7 ] || fail "udp_listen: the client got '$answer'"

exit $((failures > 0))
