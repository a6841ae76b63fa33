"""One IPv6 /56 (what a home line is given) gets at most 4 clients' worth of every per-client
limit, and one /48 at most 16: 16 /64s of one /56 each submitting an hour's allowance store 4
allowances; 32 /64s over 8 /56s of one /48 store 16; their open connections are capped the same
way. Runs in a network namespace of its own (in_network_namespace.sh).

  prefix_budgets_test.py SERVER_PROGRAM
"""
import sys

from namespace_support import Server, add_addresses, connect, request, submission

program = sys.argv[1]
server_address = "2001:db8:ffff::1"
# 16 /64s of the /56 2001:db8:1::/56.
home = [f"2001:db8:1:{0x10 + i:x}::1" for i in range(16)]
# 32 /64s, 4 in each of 8 /56s of the /48 2001:db8:2::/48.
site = [f"2001:db8:2:{(n << 8) | k:x}::1" for n in range(8) for k in range(4)]
add_addresses([server_address] + home + site)
failures = []


def submit_all(port, clients, each):
    """Every client submits `each` results, one connection each; how many were stored."""
    stored = 0
    for number, client in enumerate(clients):
        for i in range(each):
            s = connect(client, server_address, port)
            reply = request(s, "POST", "/api.php", submission(f"Client {number}", 1000 + i),
                            keep_alive=False)
            s.close()
            if reply is None or reply[0] not in (200, 429):
                failures.append(f"{client}: unexpected reply {reply}")
            elif reply[0] == 200:
                stored += 1
    return stored


# The hourly allowance is 60: one /56 stores 240 of its 960, one /48 960 of its 1,920 (a few
# more may come from the buckets refilling while the test runs, 1/60 of an allowance a minute).
with Server(program, ["--bind", "::"]) as server:
    stored_home = submit_all(server.port, home, 60)
    stored_site = submit_all(server.port, site, 60)
    listed = len(server.stored_results())
if not 240 <= stored_home <= 244:
    failures.append(f"16 /64s of one /56 stored {stored_home} results, not 4 clients' worth (240)")
if not 960 <= stored_site <= 980:
    failures.append(f"32 /64s of one /48 stored {stored_site} results, not 16 clients' worth (960)")
if listed != stored_home + stored_site:
    failures.append(f"{listed} results are stored, {stored_home + stored_site} were acknowledged")


def held_connections(port, clients, each):
    """Every client opens `each` connections at once; how many of them the server answers."""
    held = [connect(client, server_address, port) for client in clients for _ in range(each)]
    answered = 0
    for s in held:
        reply = request(s, "GET", "/api.php?type=multi")
        if reply is not None and reply[0] == 200:
            answered += 1
    for s in held:
        s.close()
    return answered


# Two connections a client: a /56 holds 8, a /48 32.
for clients, most, what in ((home, 8, "one /56"), (site, 32, "one /48")):
    with Server(program, ["--bind", "::", "--connections-per-address", "2"]) as server:
        answered = held_connections(server.port, clients, 2)
        if answered != most:
            failures.append(f"{what} held {answered} connections at once, not {most}")

if failures:
    sys.exit("\n".join(failures))
print(f"one /56 stored {stored_home} and held 8 connections; one /48 stored {stored_site} and "
      "held 32")
