#!/usr/bin/python3
"""How many answers/s a DNS server on 127.0.0.1 gives with a fixed number of queries outstanding.

    bench/slow_dns_load.py PORT [--processes 8] [--outstanding 1000] [--seconds 5]

Each process keeps its share of the queries outstanding on one socket and sends the next as soon as an
answer comes back; the names are those of bench/cli_sort_bench.py that bench_slow_dns answers (the silent
ones left out). With bench_slow_dns at 30 ms, 1,000 outstanding can give at most about 33,000 answers/s;
a mean latency well above the delay means the server (or this generator) no longer keeps up. Stops by
itself after --seconds.
"""
import argparse
import multiprocessing
import os
import socket
import struct
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "tests", "dns")]
import cli_sort_bench as bench  # noqa: E402
import dns_message  # noqa: E402


def load(port, first, outstanding, seconds, names, out):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.connect(("127.0.0.1", port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    s.settimeout(1.0)
    n, got, latency, sent_at = first, 0, 0.0, {}
    for qid in range(outstanding):
        n += 1
        sent_at[qid] = time.monotonic()
        s.send(dns_message.query(names[n % len(names)], qid=qid))
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            r = s.recv(600)
        except socket.timeout:
            continue
        qid = struct.unpack("!H", r[:2])[0]
        now = time.monotonic()
        latency += now - sent_at.pop(qid, now)
        got += 1
        n += 1
        sent_at[qid] = now
        s.send(dns_message.query(names[n % len(names)], qid=qid))
    out.put((got, latency))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--processes", type=int, default=8)
    ap.add_argument("--outstanding", type=int, default=1000)
    ap.add_argument("--seconds", type=float, default=5)
    a = ap.parse_args()
    names = [bench.domain_name(i) for i in range(bench.MAX_SLOW_DOMAINS)
             if bench.name_hash(bench.domain_name(i)) % 1000 >= bench.SILENT_PERMILLE]
    per = max(1, a.outstanding // a.processes)
    out = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=load, args=(a.port, k * 7919, per, a.seconds, names, out))
             for k in range(a.processes)]
    for p in procs:
        p.start()
    results = [out.get() for _ in procs]
    for p in procs:
        p.join()
    got = sum(g for g, _ in results)
    print("%d outstanding: %.0f answers/s, mean latency %.1f ms" %
          (per * a.processes, got / a.seconds, 1000.0 * sum(l for _, l in results) / max(got, 1)))


if __name__ == "__main__":
    main()
