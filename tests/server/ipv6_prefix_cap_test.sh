#!/usr/bin/env bash
# One IPv6 /64 shares one connection cap, for real: in a network namespace of its own
# (netns/in_network_namespace.sh runs it there), the server listens on [::] with
# --connections-per-address 2, three addresses of one /64 open a connection each, and an address
# of the next /64 opens one more. The third of the first /64 is closed without a reply; the one
# of the next /64 is answered.
#   netns/in_network_namespace.sh bash ipv6_prefix_cap_test.sh SERVER_PROGRAM
set -euo pipefail
server=$1
work=$(mktemp -d)
ip link set lo up
for address in 2001:db8:1:2::1 2001:db8:1:2::2 2001:db8:1:2::3 2001:db8:1:3::1; do
  ip -6 addr add "$address/64" dev lo nodad
done
"$server" --db "$work/lb.db" --bind :: --port 0 --connections-per-address 2 2>"$work/log" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
deadline=$((SECONDS + 30))
while [ -z "$port" ] && [ $SECONDS -lt $deadline ]; do
  port=$(sed -nE 's|.*serving http://\[::\]:([0-9]+)/.*|\1|p' "$work/log")
  [ -n "$port" ] || sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start:"; cat "$work/log"; exit 1; }

python3 - "$port" <<'PY'
import socket, sys

port = int(sys.argv[1])

def connect(source):
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.connect(("2001:db8:1:3::1", port))
    return s

def reply_to_get(s):
    # An admitted connection answers; one over the cap is closed without a reply (end of
    # stream or a reset), whenever the request reaches it.
    s.settimeout(60)
    try:
        s.sendall(b"GET /api.php?type=single HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        reply = b""
        while True:
            piece = s.recv(4096)
            if not piece:
                return reply
            reply += piece
    except (ConnectionResetError, BrokenPipeError):
        return b""

held = [connect("2001:db8:1:2::1"), connect("2001:db8:1:2::2")]
third = connect("2001:db8:1:2::3")
neighbour = connect("2001:db8:1:3::1")
if reply_to_get(third) != b"":
    sys.exit("a third address of the same /64 was served beyond the cap of 2")
if not reply_to_get(neighbour).startswith(b"HTTP/1.1 200"):
    sys.exit("the next /64 was not served")
for s in held:
    if not reply_to_get(s).startswith(b"HTTP/1.1 200"):
        sys.exit("a connection within the cap was not served")
print("one /64 shared the cap of 2; the next /64 had its own")
PY
