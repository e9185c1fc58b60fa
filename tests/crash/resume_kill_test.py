#!/usr/bin/python3
"""A resumed sort killed with SIGKILL while it rebuilds its live files (16 times by default), against a loopback
DNS server: the run folder starts as a kill leaves it (its combined CSV cut inside a line), and after every
kill each file holds whole rows and the combined CSV still holds every row of the domains it had whole
(the old file or the rebuilt one, never an emptied one); the folder can then be resumed to the end, and
it holds the rows of one uninterrupted sort.

    resume_kill_test.py --cli PATH [--kills N] [--rows N]
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_files import check_folder  # noqa: E402
from slow_dns import SlowDns, closed_port  # noqa: E402

ADDRESSES_PER_DOMAIN = 40
COMBINED = "email_host_classification.csv"
STAGED = COMBINED + ".tmp"  # the rebuilt combined CSV before its rename (the final export's is later)


def whole_domain_rows(rows):
    """The rows of the domains that have all their addresses in rows (what a resume keeps)."""
    per_domain = {}
    for r in rows:
        per_domain.setdefault(r[1], []).append(r)
    return {r for d in per_domain.values() if len(d) == ADDRESSES_PER_DOMAIN for r in d}


def folder_state(run):
    """What a rebuild changes first, whichever way it goes about it: the files there and the combined CSV."""
    providers = os.path.join(run, "providers")
    names = sorted(os.listdir(run)) + (sorted(os.listdir(providers)) if os.path.isdir(providers) else [])
    try:
        st = os.stat(os.path.join(run, COMBINED))
        combined = (st.st_ino, st.st_size, st.st_mtime_ns)
    except FileNotFoundError:
        combined = None
    return names, combined


def staged_files(run):
    """The temporary files of a rebuild left in the folder: the kill came while it ran."""
    found = [n for n in os.listdir(run) if n == STAGED]
    providers = os.path.join(run, "providers")
    found += [n for n in os.listdir(providers) if n.endswith(".csv.tmp")] if os.path.isdir(providers) else []
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--kills", type=int, default=16)
    ap.add_argument("--rows", type=int, default=60000)
    args = ap.parse_args()
    domains = args.rows // ADDRESSES_PER_DOMAIN
    rng = random.Random(int(os.environ.get("TARNWICK_CRASH_SEED", time.time())))
    dns = SlowDns(delay=(0, 0.001))
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, TARNWICK_DATA_DIR=os.path.join(d, "data"))
        listing = os.path.join(d, "list.txt")
        with open(listing, "w") as f:
            for i in range(domains * ADDRESSES_PER_DOMAIN):
                f.write("person%d@domain%d.example\n" % (i, i % domains))
        dns_args = ["--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % dns.port, "--timeout-ms", "2000",
                    "--retries", "0", "--doh-url", "https://127.0.0.1:%d/dns-query" % closed_port()]
        results = os.path.join(d, "results")
        once = subprocess.run([args.cli, "sort", "--out", results] + dns_args + [listing], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        assert once.returncode == 0, once.stderr.decode()
        (name,) = os.listdir(results)
        run = os.path.join(results, name)
        whole, _ = check_folder(run)
        assert len(whole) == domains * ADDRESSES_PER_DOMAIN, len(whole)

        # As a kill leaves it: the combined CSV cut inside a line (at a page boundary, where the system may
        # cut a write), about half of it on disk.
        combined = os.path.join(run, COMBINED)
        with open(combined, "rb") as f:
            data = f.read()
        with open(combined, "wb") as f:
            f.write(data[:len(data) // 2 // 4096 * 4096])

        resume = [args.cli, "sort", "--resume", run] + dns_args

        def start_until_rebuilding():
            """A resume, once it has read the folder, said what it keeps and begun to change its files."""
            p = subprocess.Popen(resume, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            line = p.stderr.readline().decode()
            assert line.startswith("Resuming "), line
            unchanged = folder_state(run)
            while p.poll() is None and folder_state(run) == unchanged:
                time.sleep(0.0005)
            return p, time.monotonic()

        def kill(p):
            p.send_signal(signal.SIGKILL)
            rc = p.wait()
            p.stderr.close()
            return rc

        # How long a rebuild takes here: to the rename of the rebuilt combined CSV (at most 0.2 s are taken).
        p, began = start_until_rebuilding()
        while p.poll() is None and os.path.exists(os.path.join(run, STAGED)):
            time.sleep(0.0005)
        rebuild = min(time.monotonic() - began, 0.2)
        kill(p)

        inside = 0
        for _ in range(args.kills):
            before, _ = check_folder(run, killed=True)
            kept = whole_domain_rows(before)
            p, _ = start_until_rebuilding()
            delay = rng.uniform(0, rebuild)
            time.sleep(delay)
            rc = kill(p)
            if staged_files(run):
                inside += 1
            rows, info = check_folder(run, killed=rc != 0)
            lost = kept - set(rows)
            assert not lost, "a resume killed %.0f ms into its rebuild lost %d of %d rows kept" % (
                delay * 1000, len(lost), len(kept))
        assert inside > 0, "no kill landed inside a rebuild (%.3f s long)" % rebuild

        done = subprocess.run(resume, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        assert done.returncode == 0, done.stderr.decode()
        rows, info = check_folder(run)
        assert info["status"] == "complete" and sorted(rows) == sorted(whole), (info, len(rows))
        print("ok: %d kills of a resume, %d inside its rebuild (%.0f ms long); no kept row "
              "lost; the folder resumed to its %d rows" % (args.kills, inside, rebuild * 1000, len(whole)))


if __name__ == "__main__":
    main()
