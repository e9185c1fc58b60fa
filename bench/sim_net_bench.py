#!/usr/bin/python3
"""Whole sorts of `tarnwick-cli` over a simulated network: round trips, jitter, loss and silent servers.

    bench/sim_net_bench.py --cli build/linux/bin/tarnwick-cli [--before EARLIER_CLI] [--domains 100000]
        [--workers default,200,1000] [--delay-ms 15] [--jitter-ms 5] [--loss-permille 10]
        [--reference-workers 1000] [--check-lossless] [--seed 1]

The network: the script runs itself in a network namespace of its own (the client's, as root), makes a
second one for the server, and joins them with bench_net_relay (bench/net_relay.cpp): two TUN devices and
every packet held for --delay-ms ± --jitter-ms each way (30 ± 10 ms a round trip by default) or dropped
with --loss-permille each way. The server's namespace holds the addresses of the two default DNS servers
(1.1.1.1 and 8.8.8.8), so a sort with a fresh settings file asks them as it would on a real network, and
nothing can leave the machine: those addresses exist only at the end of the simulated link.

The server: bench_rule_dns (bench/rule_dns.cpp) answers every name of the zone sim.test by a rule of the
name's hash (`bench_rule_dns --plan N` lists it): 2 % never answered, 2 % SERVFAIL, 15 % NXDOMAIN, 2 % slow
(100 to 900 ms), 8 % without MX records (half of them with an address), 41 % providers' exchangers of the
built-in rules, 30 % private exchangers. One address per domain.

Each run is a sort with a fresh data folder at the settings' defaults (time-out 4000 ms, 2 retries, the
address fallback, the default servers, 10 workers) but for `--dns-mode system` (the mode "auto" would ask
the public resolvers' probe domain first), `--doh-url` at a closed loopback port (the address fallback's
DNS-over-HTTPS services, unreachable here anyway) and `--workers` where a count other than "default" is
asked. Link, relay and server are made anew for every run.

Reported per run: wall time; the bound that delays and time-outs alone allow, which is the answered
domains' round trips and server delays with the run's workers in flight, plus one silent domain's own
time ((retries + 1) x time-out: a silent domain may be the last one taken); processor time per domain;
peak memory; the server's queries and its largest number of first tries in flight (bench/rule_dns.cpp
says how it counts them); and the rows against a reference run: the reference build (--before, else
--cli) at --reference-workers on the same link without loss. A row that differs must belong to a domain
of which the relay dropped a datagram; any other difference is a fault and fails the benchmark.
--check-lossless also sorts with --cli at every worker count on the lossless link, where every row must
be the reference's.
"""
import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "dns"))
import cli_sort_bench as cli  # noqa: E402
import fixture  # noqa: E402

SERVERS = ["1.1.1.1", "8.8.8.8"]  # the default servers of a fresh settings file
CLIENT_ADDRESS = "10.53.0.1"
TIMEOUT_MS = 4000
RETRIES = 2
DEFAULT_WORKERS = 10


def domain_name(i):
    return "d%d.sim.test" % i


def ip(*args, netns=None):
    cmd = (["nsenter", "--net=" + netns] if netns else []) + ["ip"] + list(args)
    subprocess.run(cmd, check=True)


class Network:
    """The server's namespace (held by a sleeping process), and per run the relay and the server."""

    def __init__(self, a, d):
        self.a, self.d = a, d
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"])
        self.netns = "/proc/%d/ns/net" % self.holder.pid
        mine = os.readlink("/proc/self/ns/net")
        while not os.path.exists(self.netns) or os.readlink(self.netns) == mine:
            if self.holder.poll() is not None:
                raise SystemExit("could not make the server's network namespace")
            time.sleep(0.01)
        ip("link", "set", "lo", "up", netns=self.netns)
        self.relay = self.server = None

    def start(self, loss_permille, tag):
        """Link and server for one run; loss_permille of every packet is dropped each way."""
        self.drops = os.path.join(self.d, "drops-%s.txt" % tag)
        self.report = os.path.join(self.d, "server-%s.json" % tag)
        self.relay_log = os.path.join(self.d, "relay-%s.log" % tag)
        self.server_log = os.path.join(self.d, "server-%s.log" % tag)
        self.relay = subprocess.Popen(
            [self.a.relay, "--client-tun", "twsim0", "--server-netns", self.netns, "--server-tun", "twsim1",
             "--delay-ms", str(self.a.delay_ms), "--jitter-ms", str(self.a.jitter_ms), "--loss-permille",
             str(loss_permille), "--seed", str(self.a.seed), "--drop-log", self.drops],
            stdout=subprocess.PIPE, stderr=open(self.relay_log, "w"))
        if self.relay.stdout.readline().strip() != b"ready":
            raise SystemExit("bench_net_relay did not start: " + open(self.relay_log).read())
        ip("addr", "add", CLIENT_ADDRESS + "/32", "dev", "twsim0")
        ip("link", "set", "twsim0", "up", "txqueuelen", "10000")
        for s in SERVERS:
            ip("route", "add", s + "/32", "dev", "twsim0", "src", CLIENT_ADDRESS)
            ip("addr", "add", s + "/32", "dev", "twsim1", netns=self.netns)
        ip("link", "set", "twsim1", "up", "txqueuelen", "10000", netns=self.netns)
        ip("route", "add", CLIENT_ADDRESS + "/32", "dev", "twsim1", netns=self.netns)
        self.server = subprocess.Popen(
            ["nsenter", "--net=" + self.netns, self.a.server] + sum((["--listen", s + ":53"] for s in SERVERS), []) +
            ["--report", self.report], stdout=subprocess.PIPE, stderr=open(self.server_log, "w"))
        if self.server.stdout.readline().strip() != b"ready":
            raise SystemExit("bench_rule_dns did not start: " + open(self.server_log).read())
        for s in SERVERS:  # through the link; a name outside the zone, so no domain's first try is spent
            for _ in range(50):
                try:
                    fixture.dns_query(53, "link-check.example", timeout=0.5, host=s)
                    break
                except OSError:
                    pass
            else:
                raise SystemExit("no answer from %s through the simulated link" % s)

    def stop(self):
        """Ends server and relay; gives the server's report and the names of which a datagram was dropped."""
        for p in (self.server, self.relay):
            p.terminate()
            p.wait()
        with open(self.report) as f:
            report = json.load(f)
        with open(self.relay_log) as f:
            report["relay"] = f.read().strip()
        with open(self.drops) as f:
            report["dropped"] = {line.split()[-1] for line in f if line.strip()}
        return report

    def close(self):
        self.holder.kill()
        self.holder.wait()


def plan(a):
    """(kind, delay ms) of every domain, from the server's own rule."""
    out = subprocess.run([a.server, "--plan", str(a.domains)], stdout=subprocess.PIPE, check=True, text=True).stdout
    return [(kind, int(delay)) for _, kind, delay in (line.split() for line in out.splitlines())]


def bound_seconds(kinds, workers, rtt_s):
    """What the delays and time-outs alone allow: the answered domains' round trips and server delays at
    workers in flight, then one silent domain's own time."""
    attempts = RETRIES + 1
    trips = {"provider": 1, "private": 1, "nxdomain": 1, "slow": 1, "servfail": attempts * len(SERVERS),
             "nomx": attempts + 2, "nomx-address": attempts + 2}  # MX on every attempt, then A and AAAA
    answered = sum(trips[k] * rtt_s + d / 1000.0 for k, d in kinds if k != "silent")
    silent = attempts * TIMEOUT_MS / 1000.0 if any(k == "silent" for k, _ in kinds) else 0
    return answered / workers + silent, answered / workers, silent


def rows_by_domain(path):
    out = {}
    with open(path, encoding="utf-8-sig", newline="") as f:
        r = csv.reader(f)
        next(r)
        for row in r:
            out.setdefault(row[0].rsplit("@", 1)[-1], set()).add(tuple(row))
    return out


def sort(a, d, cli_path, workers):
    """One sort at the defaults (workers None) or with that many workers: measurements and rows."""
    out = os.path.join(d, "out")
    cmd = [cli_path, "sort", "--json", "--dns-mode", "system", "--doh-url", "https://127.0.0.1:9/dns-query",
           "--out", out, a.list]
    if workers is not None:
        cmd[2:2] = ["--workers", str(workers)]
    data = os.path.join(d, "data")
    shutil.rmtree(data, ignore_errors=True)
    report = os.path.join(d, "sort.json")
    with open(report, "w") as f:
        wall, mem, cpu = cli.measured(cmd, stdout=f, env=dict(os.environ, TARNWICK_DATA_DIR=data))
    with open(report) as f:
        doc = json.load(f)
    rows = rows_by_domain(os.path.join(doc["runDir"], "email_host_classification.csv"))
    shutil.rmtree(out, ignore_errors=True)
    return {"wall": wall, "mem": mem, "cpu": cpu, "rows": rows, "doc": doc}


def compare(rows, reference, dropped):
    """(domains differing, of them without a dropped datagram) against the reference's rows."""
    differ = [dom for dom in set(rows) | set(reference) if rows.get(dom) != reference.get(dom)]
    unexplained = [dom for dom in differ if dom not in dropped]
    return differ, unexplained


def main():
    ap = argparse.ArgumentParser(description="tarnwick-cli sort over a simulated network")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--before", help="an earlier tarnwick-cli build, run beside --cli")
    ap.add_argument("--domains", type=int, default=100000)
    ap.add_argument("--workers", default="default,200,1000", help="'default' runs at the settings' worker count")
    ap.add_argument("--delay-ms", type=int, default=15, help="each way")
    ap.add_argument("--jitter-ms", type=int, default=5, help="each way")
    ap.add_argument("--loss-permille", type=int, default=10, help="each way")
    ap.add_argument("--reference-workers", type=int, default=1000)
    ap.add_argument("--check-lossless", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--server", help="bench_rule_dns (default: beside --cli)")
    ap.add_argument("--relay", help="bench_net_relay (default: beside --cli)")
    a = ap.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("sim_net_bench.py makes network namespaces and TUN devices: run it as root")
    if cli.in_own_netns(__file__) is False:
        raise SystemExit("no network namespace of its own (unshare --net failed)")
    here = os.path.dirname(os.path.abspath(a.cli))
    a.server = a.server or os.path.join(here, "bench_rule_dns")
    a.relay = a.relay or os.path.join(here, "bench_net_relay")
    workers = [None if w == "default" else int(w) for w in a.workers.split(",")]

    d = tempfile.mkdtemp(prefix="tw-simnet-")
    net = Network(a, d)
    try:
        kinds = plan(a)
        a.list = os.path.join(d, "list.csv")
        with open(a.list, "w") as f:
            f.write("email\n")
            f.writelines("user%d@%s\n" % (i, domain_name(i)) for i in range(a.domains))
        rtt = 2 * a.delay_ms / 1000.0
        print("simulated network: %d ± %d ms a round trip, %.1f %% loss each way; %d domains, %d of them silent" %
              (2 * a.delay_ms, 2 * a.jitter_ms, a.loss_permille / 10.0, a.domains,
               sum(k == "silent" for k, _ in kinds)), flush=True)

        results = []

        def run(cli_path, w, loss, tag):
            net.start(loss, tag)
            try:
                r = sort(a, d, cli_path, w)
            finally:
                r_server = net.stop()
            r["server"] = r_server
            r["workers"] = w or DEFAULT_WORKERS
            r["build"] = "tarnwick-cli" if cli_path == a.cli else "earlier build"
            r["loss"] = loss
            parked = ("; %d lookups parked, at most %d at once" % (r["doc"]["lookupsParked"], r["doc"]["parkedPeak"])
                      if "lookupsParked" in r["doc"] else "")
            print("  %s, %s workers, loss %.1f %%: %.1f s, %d queries, first tries in flight at most %d%s; %s" %
                  (r["build"], w or "default %d" % DEFAULT_WORKERS, loss / 10.0, r["wall"], r_server["queries"],
                   r_server["firstTriesInFlightPeak"], parked, r_server["relay"]), flush=True)
            return r

        ref = run(a.before or a.cli, a.reference_workers, 0, "reference")
        ok = True
        for w in workers:
            for cli_path in [a.cli] + ([a.before] if a.before else []):
                r = run(cli_path, w, a.loss_permille, "%s-%s" % ("new" if cli_path == a.cli else "before", w))
                differ, unexplained = compare(r["rows"], ref["rows"], r["server"]["dropped"])
                r["differ"], r["unexplained"] = len(differ), unexplained
                ok = ok and not unexplained
                results.append(r)
            if a.check_lossless:
                r = run(a.cli, w, 0, "lossless-%s" % w)
                differ, _ = compare(r["rows"], ref["rows"], set())
                r["differ"], r["unexplained"] = len(differ), differ
                ok = ok and not differ
                results.append(r)

        print()
        print("%-14s %7s %6s %9s %9s %7s %10s %10s %9s %9s %12s %14s" %
              ("build", "workers", "loss", "wall s", "bound s", "of bound", "domains/s", "CPU us/dom", "peak MiB",
               "queries", "first tries", "rows differ"))
        for r in results:
            bound, _, _ = bound_seconds(kinds, r["workers"], rtt)
            print("%-14s %7d %5.1f%% %9.1f %9.1f %6.2fx %10.0f %10.1f %9.1f %9d %12d %14s" %
                  (r["build"], r["workers"], r["loss"] / 10.0, r["wall"], bound, r["wall"] / bound,
                   a.domains / r["wall"], r["cpu"] * 1e6 / a.domains, r["mem"], r["server"]["queries"],
                   r["server"]["firstTriesInFlightPeak"],
                   "%d (%d not lost)" % (r["differ"], len(r["unexplained"]))))
        print()
        for w in sorted({r["workers"] for r in results}):
            bound, answered, silent = bound_seconds(kinds, w, rtt)
            print("bound at %d workers: %.1f s = %.1f s of answered round trips and delays + %.1f s of one silent "
                  "domain" % (w, bound, answered, silent))
        print("reference: %s at %d workers without loss, %.1f s" % (ref["build"], a.reference_workers, ref["wall"]))
        for r in results:
            if r["unexplained"]:
                print("%s at %d workers: rows differ without a lost datagram for %s" %
                      (r["build"], r["workers"], ", ".join(sorted(r["unexplained"])[:10])))
    finally:
        net.close()
        shutil.rmtree(d, ignore_errors=True)
    if not ok:
        raise SystemExit("rows differ from the reference's without a lost datagram")


if __name__ == "__main__":
    sys.exit(main())
