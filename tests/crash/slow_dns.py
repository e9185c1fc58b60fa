"""A loopback DNS server, in the test's own process, that answers every MX question after a delay: one MX
host out of a few per domain, so that a sort fills several provider groups slowly enough to be killed
while it writes. Threads only, so it ends with the test whatever ends the test."""
import random
import socket
import struct
import threading
import time


def _name_wire(name):
    out = b""
    for label in name.strip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def _answer(q):
    off = 12
    labels = []
    while q[off]:
        n = q[off]
        labels.append(q[off + 1:off + 1 + n].decode("latin-1"))
        off += 1 + n
    question = q[12:off + 5]
    qtype = struct.unpack("!H", q[off + 1:off + 3])[0]
    name = ".".join(labels).lower()
    flags = 0x8000 | 0x0100 | 0x0080
    if qtype != 15:
        return q[:2] + struct.pack("!HHHHH", flags, 1, 0, 0, 0) + question
    host = "mx%d.provider%d.test" % (len(name) % 2, sum(map(ord, name)) % 5)
    rd = struct.pack("!H", 10) + _name_wire(host)
    rr = b"\xc0\x0c" + struct.pack("!HHIH", 15, 1, 60, len(rd)) + rd
    return q[:2] + struct.pack("!HHHHH", flags, 1, 1, 0, 0) + question + rr


class SlowDns:
    def __init__(self, delay=(0.005, 0.02)):
        self.delay = delay
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            q, peer = self.sock.recvfrom(4096)
            threading.Thread(target=self._reply, args=(q, peer), daemon=True).start()

    def _reply(self, q, peer):
        time.sleep(random.uniform(*self.delay))
        try:
            self.sock.sendto(_answer(q), peer)
        except (OSError, IndexError, struct.error):
            pass


def closed_port():
    """A loopback TCP port nothing listens on (for a DNS-over-HTTPS service that never answers)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
