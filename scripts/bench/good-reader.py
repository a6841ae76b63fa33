#!/usr/bin/env python3
"""A well-behaved reader of the boards, from its own address, beside whatever else runs.

  good-reader.py PORT SECONDS [ADDRESS]

On one kept-alive connection from ADDRESS (default 127.0.0.2) it reads, in turn, the multi board
(/api.php?type=multi) and the single-core page (/?type=single), pausing 10 ms after each reply.
Prints the latency percentiles of those reads and the count of replies that were not 200.
"""
import http.client
import sys
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.2"
targets = ["/api.php?type=multi", "/?type=single"]
latencies, failures = [], 0
deadline = time.monotonic() + seconds
connection = None
while time.monotonic() < deadline:
    target = targets[len(latencies) % 2]
    start = time.monotonic()
    try:
        if connection is None:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5,
                                                    source_address=(address, 0))
        connection.request("GET", target)
        reply = connection.getresponse()
        reply.read()
        if reply.status != 200:
            failures += 1
    except (OSError, http.client.HTTPException):
        failures += 1
        connection = None
    latencies.append((time.monotonic() - start) * 1000)
    time.sleep(0.01)

latencies.sort()


def percentile(p):
    return latencies[min(len(latencies) - 1, int(len(latencies) * p / 100))]


print("reader: p50 %.2f ms p95 %.2f ms p99 %.2f ms reads %d not-200 %d"
      % (percentile(50), percentile(95), percentile(99), len(latencies), failures))
