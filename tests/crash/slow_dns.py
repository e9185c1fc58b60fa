"""A loopback DNS server, in the test's own process, that answers every MX question after a delay: one MX
host out of a few per domain, so that a sort fills several provider groups slowly enough to be killed
while it writes. Threads only, so it ends with the test whatever ends the test."""
import os
import random
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dns"))
from dns_message import TYPE_MX, Query, mx_rr, reply  # noqa: E402


def _answer(message):
    q = Query(message)
    if q.qtype != TYPE_MX:
        return reply(q)
    name = q.name.lower()
    host = "mx%d.provider%d.test" % (len(name) % 2, sum(map(ord, name)) % 5)
    return reply(q, [mx_rr(10, host)])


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
        except (OSError, ValueError):
            pass


def closed_port():
    """A loopback TCP port nothing listens on (for a DNS-over-HTTPS service that never answers)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
