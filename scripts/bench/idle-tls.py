#!/usr/bin/env python3
"""Idle TLS connections against the leaderboard server, to size --max-connections.

  idle-tls.py PORT PID COUNT [EXTRA]

Opens COUNT TLS connections (spread over 127.0.1.1-127.0.1.250, so that the per-address cap does
not apply), completes each handshake and sends nothing; then opens EXTRA more (default 10) and
counts those the server closes at once. Prints the server's resident memory (VmRSS of
/proc/PID/status) before and with the connections open, the sockets it holds (from /proc/PID/fd;
the server closes a connection that sends no request within 10 s, so on a slow machine not all
are open at once), the memory per socket held, and how many beyond the cap were refused.
"""
import os
import asyncio
import ssl
import sys

port, pid, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
extra = int(sys.argv[4]) if len(sys.argv) > 4 else 10


def resident_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def sockets():
    count = 0
    for entry in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{entry}").startswith("socket:")
        except OSError:
            pass
    return count


def context():
    tls = ssl.create_default_context()
    tls.check_hostname = False
    tls.verify_mode = ssl.CERT_NONE
    return tls


async def connect(i, tls):
    address = f"127.0.1.{1 + i % 250}"
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", port, ssl=tls, local_addr=(address, 0)), 30)
        return reader, writer
    except (OSError, asyncio.TimeoutError, ssl.SSLError):
        return None


async def closed_at_once(connection):
    reader, _ = connection
    try:
        return await asyncio.wait_for(reader.read(1), 2) == b""
    except asyncio.TimeoutError:
        return False
    except (OSError, ssl.SSLError):
        return True


async def main():
    tls = context()
    before, sockets_before = resident_kib(), sockets()
    held = []
    # In batches, so that the handshakes do not all wait in the listen queue at once.
    for start in range(0, count, 100):
        batch = await asyncio.gather(*(connect(i, tls) for i in range(start, min(count, start + 100))))
        held.extend(c for c in batch if c is not None)
    await asyncio.sleep(1)
    with_open, sockets_open = resident_kib(), sockets()
    beyond = [await connect(count + i, tls) for i in range(extra)]
    refused = sum(1 for c in beyond if c is None)
    refused += sum([await closed_at_once(c) for c in beyond if c is not None])
    per = (with_open - before) / max(1, sockets_open - sockets_before)
    print(f"idle TLS: {len(held)} opened, {sockets_open - sockets_before} held by the server; "
          f"resident {before} KiB before, {with_open} KiB with them ({per:.1f} KiB each); "
          f"{refused} of {extra} beyond the cap closed at once")
    for _, writer in held:
        writer.close()


asyncio.run(main())
