#!/usr/bin/python3
"""End-to-end benchmark of `tarnwick-cli sort` against a real DNS server on loopback.

    bench/cli_sort_bench.py --cli build/linux/bin/tarnwick-cli [--domains 100000] [--addresses 1000000]
                            [--workers 10,200]

Generates the domains into an unbound instance (local-data, 127.0.0.1, a free port), writes the addresses
as a CSV list, then sorts it with tarnwick-cli at each worker count and with a baseline in the way typical
scripts do it (dnspython with a thread pool of the same size, results written as CSV). Prints wall time,
addresses/s, domains/s and peak memory of each, and the ratio of the baseline's wall time to ours.

Domain mix: 70 % with MX records (30 mail hosts shared), 10 % with only an address record (address
fallback), 20 % absent (NXDOMAIN). Nothing leaves the machine.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The loopback DNS helpers of the test fixture: a free port and a raw query.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dns"))
import fixture  # noqa: E402

BASELINE = r'''
import csv, sys, concurrent.futures as cf
import dns.resolver, dns.exception
src, out, port, workers = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
res = dns.resolver.Resolver(configure=False)
res.nameservers = ["127.0.0.1"]
res.port = port
res.timeout = 2.0
res.lifetime = 6.0
groups = {}
with open(src, newline="") as f:
    r = csv.reader(f)
    next(r)
    for row in r:
        a = row[0].strip().lower()
        if "@" not in a:
            continue
        groups.setdefault(a.rsplit("@", 1)[1], []).append(a)
def look(domain):
    try:
        ans = res.resolve(domain, "MX")
        hosts = sorted((x.preference, str(x.exchange).rstrip(".").lower()) for x in ans)
        return domain, "ok", ";".join(h for _, h in hosts)
    except dns.resolver.NXDOMAIN:
        return domain, "nxdomain", ""
    except dns.resolver.NoAnswer:
        try:
            a = res.resolve(domain, "A")
            return domain, "a-fallback", ";".join(x.address for x in a)
        except Exception:
            return domain, "no-mx", ""
    except dns.exception.Timeout:
        return domain, "timeout", ""
    except Exception:
        return domain, "error", ""
with cf.ThreadPoolExecutor(max_workers=workers) as pool, open(out, "w", newline="") as o:
    w = csv.writer(o)
    w.writerow(["Email", "Domain", "Status", "MX"])
    for domain, status, mx in pool.map(look, list(groups)):
        for a in groups[domain]:
            w.writerow([a, domain, status, mx])
'''


def dns_answers(port, name):
    try:
        return len(fixture.dns_query(port, name, timeout=0.5)) > 12
    except OSError:
        return False


def start_unbound(d, domains):
    port = fixture.free_port()
    lines = []
    for i in range(domains):
        name = "d%d.bench.test." % i
        kind = i % 10
        if kind < 7:
            lines.append('  local-data: "%s 300 IN MX 10 mx%d.mailhost%d.test."\n' % (name, i % 3, i % 30))
        elif kind == 7:
            lines.append('  local-data: "%s 300 IN A 198.18.%d.%d"\n' % (name, (i >> 8) & 255, i & 255))
    conf = os.path.join(d, "unbound.conf")
    with open(conf, "w") as f:
        f.write("server:\n  interface: 127.0.0.1\n  port: %d\n  do-daemonize: no\n  username: \"\"\n"
                "  chroot: \"\"\n  directory: \"%s\"\n  pidfile: \"%s/unbound.pid\"\n  use-syslog: no\n"
                "  logfile: \"\"\n  verbosity: 0\n  do-ip6: no\n  num-threads: 4\n  so-reuseport: yes\n"
                "  access-control: 127.0.0.0/8 allow\n  ratelimit: 0\n  ip-ratelimit: 0\n"
                "  local-zone: \".\" static\n" % (port, d, d))
        f.writelines(lines)
    p = subprocess.Popen(["/usr/sbin/unbound", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    t0 = time.monotonic()
    while not dns_answers(port, "d0.bench.test"):
        if p.poll() is not None or time.monotonic() - t0 > 120:
            raise SystemExit("unbound did not start")
        time.sleep(0.2)
    return p, port


def measured(cmd, stdout=subprocess.DEVNULL):
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("%s exited with %d" % (cmd[0], p.returncode))
    return wall, usage.ru_maxrss / 1024.0  # MiB


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--domains", type=int, default=100000)
    ap.add_argument("--addresses", type=int, default=1000000)
    ap.add_argument("--workers", default="10,200")
    a = ap.parse_args()
    workers = [int(w) for w in a.workers.split(",")]
    d = tempfile.mkdtemp(prefix="tw-bench-")
    server = None
    try:
        t0 = time.monotonic()
        server, port = start_unbound(d, a.domains)
        print("unbound: %d domains loaded in %.1f s (port %d)" % (a.domains, time.monotonic() - t0, port))
        src = os.path.join(d, "list.csv")
        with open(src, "w") as f:
            f.write("email\n")
            f.writelines("User%d@D%d.bench.test\n" % (j, j % a.domains) for j in range(a.addresses))
        print("list: %d addresses over %d domains" % (a.addresses, a.domains))
        results = []
        for w in workers:
            out = os.path.join(d, "out-%d" % w)
            cmd = [a.cli, "sort", "--json", "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % port,
                   "--timeout-ms", "2000", "--retries", "2", "--workers", str(w), "--out", out, src]
            with open(os.path.join(d, "sort.json"), "w") as sj:
                wall, mem = measured(cmd, stdout=sj)
            doc = json.load(open(os.path.join(d, "sort.json")))
            results.append(("tarnwick-cli", w, wall, mem, doc.get("rows", 0)))
            shutil.rmtree(out, ignore_errors=True)
            script = os.path.join(d, "baseline.py")
            open(script, "w").write(BASELINE)
            wall_b, mem_b = measured(["/usr/bin/python3", script, src, os.path.join(d, "baseline.csv"), str(port),
                                      str(w)])
            results.append(("dnspython pool", w, wall_b, mem_b, a.addresses))
        print()
        print("%-15s %7s %9s %13s %11s %9s" % ("tool", "workers", "wall s", "addresses/s", "domains/s", "peak MiB"))
        for tool, w, wall, mem, rows in results:
            print("%-15s %7d %9.2f %13.0f %11.0f %9.1f" % (tool, w, wall, rows / wall, a.domains / wall, mem))
        print()
        for w in workers:
            ours = next(r for r in results if r[0] == "tarnwick-cli" and r[1] == w)
            base = next(r for r in results if r[0] != "tarnwick-cli" and r[1] == w)
            print("workers %d: tarnwick-cli runs %.1fx as fast as the baseline, with %.2fx its peak memory" %
                  (w, base[2] / ours[2], ours[3] / base[3]))
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
