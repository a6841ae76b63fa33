#!/usr/bin/env python3
"""Hostile and idle traffic against the leaderboard server, with one well-behaved client.

  slow-clients.py PORT PID SECONDS [SLOW] [IDLE]

SLOW clients (default 200), spread over 127.0.0.2-127.0.0.11, each open a connection, send a
request line and then one header line every 3 s without ever finishing the head. IDLE clients
(default 1000), spread over 127.0.1.1-127.0.1.50, open a connection and send nothing. Both
reconnect 1 s after the server closes them. Meanwhile one client on 127.0.0.1 reads the multi
board on a new connection every 0.2 s (5 s time-out). Prints the good client's latency
percentiles and failures, and the server's most threads and most resident memory (from
/proc/PID/status) seen during the run.
"""
import asyncio
import sys
import time

port, pid, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
slow = int(sys.argv[4]) if len(sys.argv) > 4 else 200
idle = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
stats = {"closed": 0, "refused": 0}


async def hostile(address, trickle, deadline):
    while time.monotonic() < deadline:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
        except OSError:
            stats["refused"] += 1
            await asyncio.sleep(1)
            continue
        try:
            if trickle:
                writer.write(b"GET /api.php?type=multi HTTP/1.1\r\nHost: x\r\n")
            while time.monotonic() < deadline:
                if trickle:
                    writer.write(b"X-Slow: 1\r\n")
                    await writer.drain()
                try:
                    data = await asyncio.wait_for(reader.read(4096), 3)
                    if not data:
                        break
                except asyncio.TimeoutError:
                    pass
        except OSError:
            pass
        stats["closed"] += 1
        writer.close()
        await asyncio.sleep(1)


async def good_client(deadline, latencies, failures):
    request = b"GET /api.php?type=multi HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    while time.monotonic() < deadline:
        start = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
            writer.write(request)
            reply = await asyncio.wait_for(reader.read(), 5)
            writer.close()
            if not reply.startswith(b"HTTP/1.1 200"):
                failures.append(reply[:60])
            else:
                latencies.append(time.monotonic() - start)
        except (OSError, asyncio.TimeoutError) as e:
            failures.append(repr(e))
        await asyncio.sleep(0.2)


async def watch(deadline, peak):
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("Threads", "VmRSS"):
                    peak[key] = max(peak.get(key, 0), int(value.split()[0]))
        await asyncio.sleep(0.5)


async def main():
    deadline = time.monotonic() + seconds
    tasks = [hostile(f"127.0.0.{2 + i % 10}", True, deadline) for i in range(slow)]
    tasks += [hostile(f"127.0.1.{1 + i % 50}", False, deadline) for i in range(idle)]
    latencies, failures, peak = [], [], {}
    background = [asyncio.ensure_future(t) for t in tasks]
    await asyncio.sleep(3)  # let the crowd connect first
    await asyncio.gather(good_client(deadline, latencies, failures), watch(deadline, peak))
    for task in background:
        task.cancel()
    latencies.sort()
    pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000 if latencies else float("nan")
    print(f"slow: good reads {len(latencies)} p50 {pick(0.5):.1f} ms p95 {pick(0.95):.1f} ms "
          f"max {pick(1.0):.1f} ms failures {len(failures)}; server threads max {peak.get('Threads')} "
          f"RSS max {peak.get('VmRSS', 0) // 1024} MB; hostile reconnects {stats['closed']} "
          f"refused {stats['refused']}")
    for f in failures[:3]:
        print("  failure:", f)

asyncio.run(main())
