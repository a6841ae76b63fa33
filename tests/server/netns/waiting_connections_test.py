"""Connections that wait cannot lock others out: /64s spread over several /48s hold every place
of --max-connections, each waiting for a request head (sending nothing, a request head left
unfinished, or idle after a kept-alive request), and a client of another /48 is still answered
within a second, in place of the connection that waited longest. Runs in a network namespace of
its own (in_network_namespace.sh).

  waiting_connections_test.py SERVER_PROGRAM
"""
import socket
import sys
import time

from namespace_support import (TIME_SCALE, Server, add_addresses, connect, read_reply, request,
                               wait_until_accepted)

program = sys.argv[1]
server_address = "2001:db8:ffff::1"
cap = 48
# 16 /64s in each of 3 /48s, 2001:db8:10::/48 to 2001:db8:12::/48.
holders = [f"2001:db8:{0x10 + n:x}:{k:x}::1" for n in range(3) for k in range(16)]
newcomer = "2001:db8:99::1"
add_addresses([server_address, newcomer] + holders)
failures = []

with Server(program, ["--bind", "::", "--max-connections", str(cap)]) as server:
    held = []
    for number, holder in enumerate(holders):
        s = connect(holder, server_address, server.port)
        # In order of their waits: each is opened once the server has taken the one before.
        wait_until_accepted(s)
        if number % 3 == 1:
            s.sendall(b"GET /api.php?type=multi HTTP/1.1\r\nHost: x\r\n")  # never finished
        elif number % 3 == 2 and request(s, "GET", "/api.php?type=multi") is None:
            failures.append(f"{holder} was not answered while there were places")
        held.append(s)

    start = time.monotonic()
    s = connect(newcomer, server_address, server.port)
    reply = request(s, "GET", "/api.php?type=single", keep_alive=False)
    took = time.monotonic() - start
    if reply is None or reply[0] != 200:
        failures.append(f"a client of another /48 was refused while {cap} connections waited")
    elif took > 1.0 * TIME_SCALE:
        failures.append(f"a client of another /48 was answered after {took:.2f} s")

    # The connection that waited longest made the place; the others are still there.
    last = held[-1]
    if request(last, "GET", "/api.php?type=multi") is None:
        failures.append("a connection that waited for less time was closed")
    first = held[0]
    first.settimeout(5 * TIME_SCALE)
    try:
        closed = first.recv(1) == b""
    except (ConnectionResetError, socket.timeout):
        closed = True
    if not closed:
        failures.append("the connection that waited longest was not the one closed")

if failures:
    sys.exit("\n".join(failures))
print(f"with {cap} connections waiting, another /48 was answered in {took * 1000:.0f} ms")
