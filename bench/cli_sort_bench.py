#!/usr/bin/python3
"""End-to-end benchmark of `tarnwick-cli sort` against DNS servers on loopback, in two halves.

    bench/cli_sort_bench.py --cli build/linux/bin/tarnwick-cli [--half both|fast|slow]
        [--domains 100000] [--addresses 1000000] [--workers 10,200] [--before EARLIER_CLI] [--no-baseline]
        [--dnsperf] [--check-rows N] [--callgrind N] [--same-files N]
        [--slow-server build/linux/bin/bench_slow_dns] [--slow-workers 10,200,1000] [--slow-domains N]
        [--slow-delay-ms 30] [--slow-timeout-ms 4000] [--slow-retries 2] [--slow-baseline-limit 900]

Fast half: the domains go into an unbound instance (local-data, 127.0.0.1, a free port) that answers at
once; the addresses (ten per domain) are written as a CSV list and sorted with tarnwick-cli at each worker
count and with a baseline in the way typical scripts do it (dnspython with a thread pool of the same size,
results written as CSV). Time-out 2000 ms, 2 retries.

Slow half: bench_slow_dns (bench/slow_dns.cpp) serves the same zone contents, answers every query after
--slow-delay-ms and never answers the domains whose name hash falls in 2 % (the FNV-1a hash of the
lower-cased name, modulo 1000, below 20). Time-out and retries are those of a fresh settings file
(4000 ms, 2). As a silent domain holds a worker for three whole attempts, a run at 10 workers takes about
45 minutes per 100,000 domains; by default a run looks up min(100,000, 250 x workers) domains (all runs
then take about the same time) and the table gives the time per 100,000 domains by scaling. A baseline
run still going after --slow-baseline-limit seconds is stopped and reported as skipped.

Each run prints the provider counts and the phase times (read, plan, live, final) tarnwick-cli reports,
then the table gives wall time, addresses/s, domains/s, the lookups' domains/s (domains over the live
phase), processor time per domain (user and system, the whole process) and peak memory of each, and the
ratio of the baseline's wall time to ours. --before runs an earlier build beside --cli on the same lists
and server, so that a change is measured before and after in one invocation. --dnsperf first runs Debian's
dnsperf over every domain's MX name against the same unbound (200 queries in flight, twice, the better
kept): what the server answers per second on this machine, the ceiling of any client, and the processor
time dnsperf spends per query (user and system), what a bulk stub resolver pays; the table then gives the
lookups' domains/s as a share of the first and the processor time per domain as a multiple of the second. --check-rows N sorts the list at 10 workers, then N times
at 1,000, and fails unless every run at 1,000 gives exactly the rows of the run at 10 (lost datagrams
under load must not change a result). --callgrind N counts the user-space instructions of each build (--cli,
--before) with valgrind's callgrind over a sort of N domains with one address each at the first --workers
value (time-out 30 s, so that the slowed process times nothing out): repeatable where processor time on a
shared machine is not. --same-files N sorts N domains (three addresses each) at one worker with both builds
and fails unless every file of the two run folders but run-info.json (its times) is byte for byte the same.

Domain mix (by the domain's number modulo 10): 40 % MX hosts of providers in the built-in dataset, 30 %
private MX hosts (30 mail hosts shared), 10 % only an address record in 10.0.0.0/8 (the address fallback;
these are DNS data only, nothing connects to them), 20 % absent (NXDOMAIN). tarnwick-cli runs with a fresh
data folder, so no settings or custom providers of the user take part. Nothing leaves the machine: the
script runs itself in a network namespace of its own that has only loopback (unshare --net, as root;
--no-netns skips it), so even a lookup the resolver would pass on to its public DNS-over-HTTPS services
(the address fallback does when a direct address query finds nothing) cannot reach them.
"""
import argparse
import filecmp
import json
import os
import shutil
import signal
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
timeout, attempts = float(sys.argv[5]), int(sys.argv[6])
res = dns.resolver.Resolver(configure=False)
res.nameservers = ["127.0.0.1"]
res.port = port
res.timeout = timeout
res.lifetime = timeout * attempts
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

# Exchangers that rules of the built-in dataset (src/mx/builtin_providers.json) match, with the weight of
# each in the provider share: the larger mailbox providers carry most of a real list.
PROVIDER_HOSTS = (
    ["bench-%d.mail.protection.outlook.com"] * 4 +  # Microsoft: ".mail.protection.outlook.com"
    ["smtp.secureserver.net"] * 2 +  # GoDaddy: ".secureserver.net"
    ["mx1.emailsrvr.com",  # Rackspace: ".emailsrvr.com"
     "mx00.kundenserver.de",  # IONOS: "mx00.kundenserver.de"
     "mx.yandex.net",  # Yandex: ".yandex.net"
     "smtpin.rzone.de",  # Strato: ".rzone.de"
     "east.smtp.mx.exch080.serverdata.net",  # Serverdata.net: ".serverdata.net"
     "inbound.exghost.com"])  # AppRiver: ".exghost.com"

SILENT_PERMILLE = 20
MAX_SLOW_DOMAINS = 100000
SLOW_DOMAINS_PER_WORKER = 250


def domain_name(i):
    return "d%d.bench.test" % i


def zone_records(domains):
    """(name, type, data) of every domain that exists; the rest are NXDOMAIN."""
    out = []
    for i in range(domains):
        kind = i % 10
        if kind < 4:
            host = PROVIDER_HOSTS[(i // 10) % len(PROVIDER_HOSTS)]
            out.append((domain_name(i), "MX", "10 " + (host % (i % 50) if "%d" in host else host)))
        elif kind < 7:
            out.append((domain_name(i), "MX", "10 mx%d.mailhost%d.test" % (i % 3, i % 30)))
        elif kind == 7:
            out.append((domain_name(i), "A", "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255)))
    return out


def name_hash(name):
    """FNV-1a of the lower-cased name, as bench_slow_dns computes it."""
    h = 2166136261
    for b in name.lower().encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def silent_count(domains):
    return sum(1 for i in range(domains) if name_hash(domain_name(i)) % 1000 < SILENT_PERMILLE)


def dns_answers(port, name):
    try:
        return len(fixture.dns_query(port, name, timeout=0.5)) > 12
    except OSError:
        return False


def start_unbound(d, domains):
    port = fixture.free_port()
    conf = os.path.join(d, "unbound.conf")
    with open(conf, "w") as f:
        f.write("server:\n  interface: 127.0.0.1\n  port: %d\n  do-daemonize: no\n  username: \"\"\n"
                "  chroot: \"\"\n  directory: \"%s\"\n  pidfile: \"%s/unbound.pid\"\n  use-syslog: no\n"
                "  logfile: \"\"\n  verbosity: 0\n  do-ip6: no\n  num-threads: 4\n  so-reuseport: yes\n"
                "  access-control: 127.0.0.0/8 allow\n  ratelimit: 0\n  ip-ratelimit: 0\n"
                "  local-zone: \".\" static\n" % (port, d, d))
        f.writelines('  local-data: "%s. 300 IN %s %s%s"\n' % (n, t, v, "." if t == "MX" else "")
                     for n, t, v in zone_records(domains))
    p = subprocess.Popen(["/usr/sbin/unbound", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    t0 = time.monotonic()
    while not dns_answers(port, domain_name(0)):
        if p.poll() is not None or time.monotonic() - t0 > 120:
            raise SystemExit("unbound did not start")
        time.sleep(0.2)
    return p, port


def start_slow_server(d, binary, domains, delay_ms):
    zone = os.path.join(d, "slow.zone")
    with open(zone, "w") as f:
        f.writelines("%s %s %s\n" % r for r in zone_records(domains))
    p = subprocess.Popen([binary, zone, "--delay-ms", str(delay_ms), "--silent-permille", str(SILENT_PERMILLE),
                          "--max-seconds", "14400"], stdout=subprocess.PIPE, stderr=open(zone + ".log", "w"))
    port = int(p.stdout.readline() or 0)
    if not port or not dns_answers(port, domain_name(0)):
        raise SystemExit("bench_slow_dns did not start")
    return p, port


def write_list(path, addresses, domains):
    with open(path, "w") as f:
        f.write("email\n")
        f.writelines("User%d@D%d.bench.test\n" % (j, j % domains) for j in range(addresses))


def measured(cmd, stdout=subprocess.DEVNULL, env=None, limit=None):
    """Wall seconds, peak resident MiB and processor seconds (user and system) of the command; None when
    it ran past limit seconds."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG if limit else 0)
        if pid:
            break
        if time.monotonic() - t0 > limit:
            p.send_signal(signal.SIGKILL)
            os.wait4(p.pid, 0)
            return None
        time.sleep(0.1)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("%s exited with %d" % (cmd[0], p.returncode))
    return wall, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def run_cli(a, d, port, src, workers, timeout_ms, retries, cli=None, keep=None):
    """One sort; keep names a file that receives the sorted data lines of the combined CSV."""
    cli = cli or a.cli
    out = os.path.join(d, "out-%d" % workers)
    cmd = [cli, "sort", "--json", "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % port,
           "--timeout-ms", str(timeout_ms), "--retries", str(retries), "--workers", str(workers), "--out", out, src]
    env = dict(os.environ, TARNWICK_DATA_DIR=os.path.join(d, "data"))
    sort_json = os.path.join(d, "sort.json")
    with open(sort_json, "w") as sj:
        wall, mem, cpu = measured(cmd, stdout=sj, env=env)
    with open(sort_json) as sj:
        doc = json.load(sj)
    if keep:
        with open(os.path.join(doc["runDir"], "email_host_classification.csv"), encoding="utf-8-sig") as f:
            lines = f.read().splitlines()[1:]
        with open(keep, "w") as f:
            f.write("\n".join(sorted(lines)) + "\n")
    shutil.rmtree(out, ignore_errors=True)
    counts = ", ".join("%s %d" % (p["name"], p["count"]) for p in doc.get("providers", []))
    phases = doc.get("phasesMs", {})
    phase_text = (", phases (ms): " + ", ".join("%s %.0f" % (k, phases[k]) for k in ("read", "plan", "live", "final")
                                                 if k in phases)) if phases else ""
    print("  %s, %d workers: %d rows, %d domains; providers: %s%s" %
          (cli_name(a, cli), workers, doc.get("rows", 0), doc.get("domains", 0), counts, phase_text), flush=True)
    return {"wall": wall, "mem": mem, "cpu": cpu, "rows": doc.get("rows", 0), "live": phases.get("live", 0) / 1000.0}


def cli_name(a, cli):
    return "tarnwick-cli" if cli == a.cli else "earlier build"


def run_baseline(d, port, src, workers, timeout_ms, retries, limit=None):
    script = os.path.join(d, "baseline.py")
    with open(script, "w") as f:
        f.write(BASELINE)
    return measured(["/usr/bin/python3", script, src, os.path.join(d, "baseline.csv"), str(port), str(workers),
                     str(timeout_ms / 1000.0), str(retries + 1)], limit=limit)


def as_result(m, rows):
    """A baseline's measurement in the form run_cli gives; None stays None (skipped)."""
    return None if m is None else {"wall": m[0], "mem": m[1], "cpu": m[2], "rows": rows, "live": 0}


def print_table(results, scaled, dnsperf=None):
    """results: (tool, workers, domains, result or None). With dnsperf (its queries/s against the same
    server and its processor time per query) the lookups' domains/s (domains over the live phase) are given
    as a share of the first, and the processor time per domain as a multiple of the second."""
    ceiling_qps, cpu_per_query = dnsperf or (None, None)
    print()
    cols = ["%-15s" % "tool", "%7s" % "workers", "%8s" % "domains", "%9s" % "wall s"]
    if scaled:
        cols.append("%10s" % "s/100k dom")
    cols += ["%12s" % "addresses/s", "%10s" % "domains/s", "%13s" % "lookups dom/s"]
    if ceiling_qps:
        cols.append("%8s" % "of max")
    cols.append("%10s" % "CPU us/dom")
    if cpu_per_query:
        cols.append("%10s" % "x dnsperf")
    cols.append("%9s" % "peak MiB")
    print(" ".join(cols))
    for tool, w, domains, r in results:
        if r is None:
            print("%-15s %7d %8d   skipped: still running at the limit" % (tool, w, domains))
            continue
        line = ["%-15s" % tool, "%7d" % w, "%8d" % domains, "%9.2f" % r["wall"]]
        if scaled:
            line.append("%10.1f" % (r["wall"] * 100000.0 / domains))
        lookups = domains / r["live"] if r["live"] > 0 else 0
        line += ["%12.0f" % (r["rows"] / r["wall"]), "%10.0f" % (domains / r["wall"]),
                 "%13s" % ("%.0f" % lookups if lookups else "-")]
        if ceiling_qps:
            line.append("%8s" % ("%.0f %%" % (100.0 * lookups / ceiling_qps) if lookups else "-"))
        line.append("%10.1f" % (r["cpu"] * 1e6 / domains))
        if cpu_per_query:
            line.append("%9.1fx" % (r["cpu"] * 1e6 / domains / cpu_per_query))
        line.append("%9.1f" % r["mem"])
        print(" ".join(line))
    print()
    if cpu_per_query:
        print("dnsperf: %.1f us of processor time per query" % cpu_per_query)
    for tool, w, domains, r in results:
        if tool != "tarnwick-cli" or r is None:
            continue
        base = next((x for x in results if x[0] == "dnspython pool" and x[1] == w), None)
        if base is None:
            continue
        if base[3] is None:
            print("workers %d: the baseline was skipped" % w)
            continue
        print("workers %d: tarnwick-cli runs %.1fx as fast as the baseline, with %.2fx its peak memory" %
              (w, base[3]["wall"] / r["wall"], r["mem"] / base[3]["mem"]))


def run_dnsperf(d, port, domains, in_flight, timeout_s):
    """Debian's dnsperf over the MX names of every domain once, with in_flight queries outstanding: what
    the server answers per second on this machine (the ceiling of any client's lookups), and dnsperf's own
    processor time per query in microseconds (what a bulk stub resolver pays)."""
    names = os.path.join(d, "dnsperf.txt")
    with open(names, "w") as f:
        f.writelines("%s MX\n" % domain_name(i) for i in range(domains))
    report = os.path.join(d, "dnsperf.out")
    with open(report, "w") as f:
        _, _, cpu = measured(["dnsperf", "-s", "127.0.0.1", "-p", str(port), "-d", names, "-n", "1", "-q",
                              str(in_flight), "-t", str(timeout_s), "-c", "4", "-T", "4"], stdout=f)
    with open(report) as f:
        out = f.read()
    qps = lost = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Queries per second:"):
            qps = float(line.split(":")[1])
        if line.startswith("Queries lost:"):
            lost = line.split(":")[1].strip()
    if qps is None:
        raise SystemExit("dnsperf gave no figure:\n" + out)
    per_query = cpu * 1e6 / domains
    print("  dnsperf, %d in flight: %.0f queries/s (lost: %s), %.1f us of processor time per query" %
          (in_flight, qps, lost, per_query), flush=True)
    return qps, per_query


def check_rows(a, d, port, src, runs):
    """The rows of runs at 1,000 workers against those of a run at 10: any difference is a lookup that went
    wrong under load (a lost datagram turned into a time-out, say)."""
    want = os.path.join(d, "rows-10.txt")
    run_cli(a, d, port, src, 10, 2000, 2, keep=want)
    want_lines = open(want).read().splitlines()
    same = 0
    for k in range(runs):
        got = os.path.join(d, "rows-1000.txt")
        run_cli(a, d, port, src, 1000, 2000, 2, keep=got)
        got_lines = open(got).read().splitlines()
        differ = len(set(want_lines) ^ set(got_lines)) // 2
        print("  row check %d of %d: 1,000 workers %s" %
              (k + 1, runs, "give the same rows as 10" if got_lines == want_lines else
               "differ from 10 workers in %d of %d rows" % (differ, len(want_lines))), flush=True)
        same += got_lines == want_lines
    print("row check: %d of %d runs at 1,000 workers gave the rows of the run at 10 workers" % (same, runs))
    return same == runs


def sort_kept(a, d, port, src, workers, timeout_ms, cli, name, prefix=()):
    """One sort whose run folder is kept; its path."""
    cmd = list(prefix) + [cli, "sort", "--json", "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % port,
                          "--timeout-ms", str(timeout_ms), "--retries", "2", "--workers", str(workers),
                          "--out", os.path.join(d, name), src]
    env = dict(os.environ, TARNWICK_DATA_DIR=os.path.join(d, "data"))
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    if r.returncode != 0:
        raise SystemExit("%s exited with %d: %s" % (cli, r.returncode, r.stderr[-2000:]))
    return json.loads(r.stdout)["runDir"]


def count_instructions(a, d, port, domains, workers):
    src = os.path.join(d, "callgrind-list.csv")
    write_list(src, domains, domains)
    for cli in [a.cli] + ([a.before] if a.before else []):
        out = os.path.join(d, "callgrind.out")
        sort_kept(a, d, port, src, workers, 30000, cli, "callgrind-run",
                  ("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out))
        with open(out) as f:
            total = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
        print("  %s under callgrind, %d domains at %d workers: %d million instructions, %d per domain" %
              (cli_name(a, cli), domains, workers, total // 10**6, total // domains), flush=True)


def same_files(a, d, port, domains):
    src = os.path.join(d, "same-files-list.csv")
    write_list(src, 3 * domains, domains)
    dirs = [sort_kept(a, d, port, src, 1, 2000, cli, "same-files-%d" % i) for i, cli in enumerate([a.cli, a.before])]
    differ = []
    for root, _, files in os.walk(dirs[0]):
        for f in files:
            mine = os.path.join(root, f)
            rel = os.path.relpath(mine, dirs[0])
            theirs = os.path.join(dirs[1], rel)
            if rel != "run-info.json" and not (os.path.exists(theirs) and filecmp.cmp(mine, theirs, shallow=False)):
                differ.append(rel)
    print("same files: %s" % ("every file but run-info.json byte for byte the same" if not differ else
                              "differ: " + ", ".join(sorted(differ))))
    return not differ


def fast_half(a, d):
    workers = [int(w) for w in a.workers.split(",")]
    t0 = time.monotonic()
    server, port = start_unbound(d, a.domains)
    try:
        print("fast half: unbound with %d domains, loaded in %.1f s (port %d); time-out 2000 ms, 2 retries" %
              (a.domains, time.monotonic() - t0, port))
        src = os.path.join(d, "list.csv")
        write_list(src, a.addresses, a.domains)
        print("list: %d addresses over %d domains" % (a.addresses, a.domains), flush=True)
        dnsperf = None
        if a.dnsperf:
            runs = [run_dnsperf(d, port, a.domains, 200, 2) for _ in range(2)]
            dnsperf = (max(q for q, _ in runs), min(c for _, c in runs))
        if a.callgrind:
            count_instructions(a, d, port, a.callgrind, workers[0])
        results = []
        for w in workers:
            for cli in [a.cli] + ([a.before] if a.before else []):
                results.append((cli_name(a, cli), w, a.domains, run_cli(a, d, port, src, w, 2000, 2, cli=cli)))
            if not a.no_baseline:
                results.append(("dnspython pool", w, a.domains,
                                as_result(run_baseline(d, port, src, w, 2000, 2), a.addresses)))
        print_table(results, False, dnsperf)
        ok = check_rows(a, d, port, src, a.check_rows) if a.check_rows else True
        if a.same_files:
            ok = same_files(a, d, port, a.same_files) and ok
    finally:
        server.terminate()
        server.wait()
    if not ok:
        raise SystemExit("a check failed (rows or files)")


def slow_half(a, d):
    workers = [int(w) for w in a.slow_workers.split(",")]
    per_domain = max(1, a.addresses // a.domains)
    sizes = {w: a.slow_domains or min(MAX_SLOW_DOMAINS, SLOW_DOMAINS_PER_WORKER * w) for w in workers}
    server, port = start_slow_server(d, a.slow_server, max(sizes.values()), a.slow_delay_ms)
    try:
        print("slow half: bench_slow_dns on port %d, every answer after %d ms, %.1f %% of the names never "
              "answered; time-out %d ms, %d retries (the settings' defaults)" %
              (port, a.slow_delay_ms, SILENT_PERMILLE / 10.0, a.slow_timeout_ms, a.slow_retries))
        if not a.slow_domains:
            print("domains per run: min(%d, %d x workers); --slow-domains N sets one size for all" %
                  (MAX_SLOW_DOMAINS, SLOW_DOMAINS_PER_WORKER))
        results = []
        for w in workers:
            n = sizes[w]
            src = os.path.join(d, "slow-list.csv")
            write_list(src, n * per_domain, n)
            print("workers %d: %d addresses over %d domains, %d of them silent" %
                  (w, n * per_domain, n, silent_count(n)), flush=True)
            for cli in [a.cli] + ([a.before] if a.before else []):
                results.append((cli_name(a, cli), w, n,
                                run_cli(a, d, port, src, w, a.slow_timeout_ms, a.slow_retries, cli=cli)))
            if a.no_baseline:
                continue
            m = run_baseline(d, port, src, w, a.slow_timeout_ms, a.slow_retries, limit=a.slow_baseline_limit)
            if m is None:
                print("  dnspython pool, %d workers: skipped, still running after %d s" % (w, a.slow_baseline_limit))
            results.append(("dnspython pool", w, n, as_result(m, n * per_domain)))
        print_table(results, True)
    finally:
        server.terminate()
        server.wait()
        with open(os.path.join(d, "slow.zone.log")) as f:
            print(f.read().strip())


def in_own_netns(script=__file__):
    """Runs the script (this one by default) again inside a new network namespace with loopback up;
    False when that fails."""
    if os.environ.get("TW_BENCH_NETNS") == "1":
        return None
    if shutil.which("unshare") is None or shutil.which("ip") is None:
        return False
    env = dict(os.environ, TW_BENCH_NETNS="1")
    cmd = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable,
           os.path.abspath(script)] + sys.argv[1:]
    probe = subprocess.run(["unshare", "--net", "--", "true"], stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return False
    sys.exit(subprocess.call(cmd, env=env))


def main():
    ap = argparse.ArgumentParser(description="tarnwick-cli sort against loopback DNS servers")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--half", choices=("both", "fast", "slow"), default="both")
    ap.add_argument("--domains", type=int, default=100000)
    ap.add_argument("--addresses", type=int, default=1000000)
    ap.add_argument("--workers", default="10,200")
    ap.add_argument("--slow-server", help="bench_slow_dns (default: beside --cli)")
    ap.add_argument("--slow-workers", default="10,200,1000")
    ap.add_argument("--slow-domains", type=int, default=0,
                    help="domains of every slow run (default: min(100000, 250 x workers))")
    ap.add_argument("--slow-delay-ms", type=int, default=30)
    ap.add_argument("--slow-timeout-ms", type=int, default=4000)
    ap.add_argument("--slow-retries", type=int, default=2)
    ap.add_argument("--slow-baseline-limit", type=int, default=900, help="seconds before a slow baseline is skipped")
    ap.add_argument("--no-netns", action="store_true", help="run in the current network namespace")
    ap.add_argument("--before", help="an earlier tarnwick-cli build, run beside --cli on the same lists")
    ap.add_argument("--no-baseline", action="store_true", help="leave out the dnspython pool")
    ap.add_argument("--dnsperf", action="store_true",
                    help="fast half: measure the server's ceiling with Debian's dnsperf (200 queries in flight)")
    ap.add_argument("--check-rows", type=int, default=0, metavar="N",
                    help="fast half: N runs at 1,000 workers must give the rows of a run at 10 workers")
    ap.add_argument("--callgrind", type=int, default=0, metavar="N",
                    help="fast half: each build's instructions under callgrind over a sort of N domains")
    ap.add_argument("--same-files", type=int, default=0, metavar="N",
                    help="fast half, with --before: the run folders of both builds over N domains must be the same")
    a = ap.parse_args()
    if a.same_files and not a.before:
        ap.error("--same-files needs --before")
    if not a.no_netns and in_own_netns() is False:
        print("note: no network namespace of its own (unshare --net failed); running beside the real network")
    elif not a.no_netns:
        print("network: a namespace of its own with loopback only")
    if a.slow_server is None:
        a.slow_server = os.path.join(os.path.dirname(os.path.abspath(a.cli)), "bench_slow_dns")
    d = tempfile.mkdtemp(prefix="tw-bench-")
    try:
        if a.half in ("both", "fast"):
            fast_half(a, d)
        if a.half == "both":
            print()
        if a.half in ("both", "slow"):
            slow_half(a, d)
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
