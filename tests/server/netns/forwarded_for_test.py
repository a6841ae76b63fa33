"""Behind a proxy, X-Forwarded-For is believed only from the proxy: from the loopback by default
and from an address given with --trusted-proxy. A client that reaches the server directly from
another address, with a new forged header each time, is counted by its own address, rate limit
and connection cap included. Runs in a network namespace of its own (in_network_namespace.sh).

  forwarded_for_test.py SERVER_PROGRAM
"""
import sys

from namespace_support import Server, add_addresses, connect, request, submission

program = sys.argv[1]
server_address = "192.0.2.1"
direct = "192.0.2.10"
remote_proxy = "192.0.2.20"
add_addresses([server_address, direct, remote_proxy])
failures = []


def statuses(source, forwarded_for, target="127.0.0.1"):
    """The statuses of one submission from `source` per X-Forwarded-For value, each on a new
    connection."""
    found = []
    for value in forwarded_for:
        s = connect(source, target, port)
        headers = {"X-Forwarded-For": value} if value else {}
        reply = request(s, "POST", "/api.php", submission("Forwarded", 1000), headers,
                        keep_alive=False)
        s.close()
        found.append(reply[0] if reply else None)
    return found


args = ["--bind", "0.0.0.0", "--behind-proxy", "--trusted-proxy", remote_proxy + "/32",
        "--rate-limit", "2", "--connections-per-address", "2"]
with Server(program, args) as server:
    port = server.port
    # A direct client forging a new address each time: its own allowance of 2.
    got = statuses(direct, ["198.51.100.1", "198.51.100.2", "198.51.100.3"], server_address)
    if got != [200, 200, 429]:
        failures.append(f"a direct client with forged headers got {got}, not [200, 200, 429]")
    # The loopback proxy's and the trusted proxy's headers are believed: one allowance each.
    for proxy, target, a, b in (("127.0.0.1", "127.0.0.1", "203.0.113.1", "203.0.113.2"),
                                (remote_proxy, server_address, "203.0.113.11", "203.0.113.12")):
        got = statuses(proxy, [a, a, a, b], target)
        if got != [200, 200, 429, 200]:
            failures.append(f"the proxy at {proxy} got {got}, not [200, 200, 429, 200]")
    # The direct client holds at most two connections; a proxy holds as many as it needs.
    for source, target, most in ((direct, server_address, 2), ("127.0.0.1", "127.0.0.1", 3)):
        held = [connect(source, target, port) for _ in range(3)]
        answered = sum(1 for s in held if request(s, "GET", "/api.php?type=multi") is not None)
        for s in held:
            s.close()
        if answered != most:
            failures.append(f"{source} held {answered} of 3 connections, not {most}")
    server.stop()
    with open(server.log.name) as log:
        lines = log.read()
    if f" {direct} POST /api.php 429 " not in lines or " 198.51.100.3 POST" in lines:
        failures.append("the log does not name the direct client by its own address:\n" + lines)

if failures:
    sys.exit("\n".join(failures))
print("forged headers from a direct client were ignored; the proxies' were believed")
