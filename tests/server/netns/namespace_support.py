"""What the network-namespace tests of the leaderboard server share: addresses on the
namespace's loopback, the server started and stopped, and raw connections and requests from a
chosen source address. Only for use inside a namespace of its own (in_network_namespace.sh)."""
import json
import os
import re
import socket
import struct
import subprocess
import tempfile
import time

# How many times longer bounds are in sanitizer builds.
TIME_SCALE = int(os.environ.get("TARNWICK_TEST_TIME_SCALE", "1"))


def add_addresses(addresses):
    """Brings the loopback up and gives it every address of `addresses` (IPv4 or IPv6)."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for address in addresses:
        if ":" in address:
            command = ["ip", "-6", "addr", "add", address + "/128", "dev", "lo", "nodad"]
        else:
            command = ["ip", "addr", "add", address + "/32", "dev", "lo"]
        subprocess.run(command, check=True)


class Server:
    """tarnwick-leaderboard started with `args` (plain HTTP on any free port), in a scratch
    folder; stopped when the block ends."""

    def __init__(self, program, args):
        self.folder = tempfile.mkdtemp(prefix="tarnwick-netns-")
        self.db = os.path.join(self.folder, "lb.db")
        self.log = open(os.path.join(self.folder, "log"), "w+")
        self.process = subprocess.Popen([program, "--db", self.db, "--port", "0"] + args,
                                        stderr=self.log)
        self.program = program
        self.port = None
        deadline = time.monotonic() + 30 * TIME_SCALE
        while self.port is None and time.monotonic() < deadline:
            self.log.seek(0)
            found = re.search(r"serving http://\S*:(\d+)/", self.log.read())
            if found:
                self.port = int(found.group(1))
            elif self.process.poll() is not None:
                break
            else:
                time.sleep(0.05)
        if self.port is None:
            self.log.seek(0)
            raise SystemExit("the server did not start:\n" + self.log.read())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30 * TIME_SCALE)

    def stored_results(self):
        """Every stored result, as `list` prints them (the server stopped first)."""
        self.stop()
        listing = subprocess.run([self.program, "list", "--db", self.db, "--limit", "0"],
                                 check=True, capture_output=True, text=True)
        return listing.stdout.splitlines()


def connect(source, server, port, timeout=30):
    family = socket.AF_INET6 if ":" in server else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(timeout * TIME_SCALE)
    s.connect((server, port))
    return s


def _proc_net_address(host, port):
    """`host`:`port` as /proc/net/tcp and tcp6 write it: each 32-bit word of the address in
    the host's byte order, in hexadecimal."""
    packed = socket.inet_pton(socket.AF_INET6 if ":" in host else socket.AF_INET, host)
    words = struct.unpack(f"={len(packed) // 4}I", packed)
    return "".join(f"{word:08X}" for word in words) + f":{port:04X}"


def wait_until_accepted(s):
    """Waits until the server has accepted the connection `s` (its socket has left the listening
    socket's queue: the kernel lists the server's end with the inode of an open file)."""
    client = _proc_net_address(*s.getsockname()[:2])
    server = _proc_net_address(*s.getpeername()[:2])
    table = "/proc/net/tcp6" if s.family == socket.AF_INET6 else "/proc/net/tcp"
    deadline = time.monotonic() + 30 * TIME_SCALE
    while time.monotonic() < deadline:
        with open(table) as lines:
            for line in lines:
                fields = line.split()
                # local address, remote address, state (01: established), ..., inode
                if fields[1] == server and fields[2] == client and fields[9] != "0":
                    return
        time.sleep(0.001)
    raise SystemExit(f"the server did not accept the connection from {client} in time")


def read_reply(s):
    """One HTTP reply on `s` (status, body), or None when the server closed the connection
    without one (end of stream or a reset)."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            piece = s.recv(4096)
            if not piece:
                return None
            data += piece
        head, body = data.split(b"\r\n\r\n", 1)
        length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
        while len(body) < length:
            piece = s.recv(4096)
            if not piece:
                return None
            body += piece
    except (ConnectionResetError, BrokenPipeError):
        return None
    return int(head.split(b" ")[1]), body.decode()


def request(s, method, path, body=None, headers=None, keep_alive=True):
    """Sends one request on `s` and reads its reply (None when the connection was closed)."""
    lines = [f"{method} {path} HTTP/1.1", "Host: leaderboard"]
    for name, value in (headers or {}).items():
        lines.append(f"{name}: {value}")
    if not keep_alive:
        lines.append("Connection: close")
    payload = b""
    if body is not None:
        payload = json.dumps(body).encode()
        lines += ["Content-Type: application/json", f"Content-Length: {len(payload)}"]
    try:
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + payload)
    except (ConnectionResetError, BrokenPipeError):
        return None
    return read_reply(s)


def submission(name, score, threads=8, type_="multi"):
    return {"cpu_name": name, "score": score, "threads": threads, "type": type_}
