#!/usr/bin/python3
"""A live sort killed with SIGKILL at random moments, a few dozen times, against a slow loopback DNS
server: after every kill the run folder holds whole CSV rows and whole text lines, a run-info.json that
reads, and every row that was on disk before the kill; afterwards tarnwick-cli works normally with the
same data folder, whose settings are untouched. (A kill during a write may let the system end that one
write at a page boundary, which no program can prevent; such a tail is told apart and allowed.)

    kill_test.py --cli PATH [--kills N]
"""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_files import check_folder, csv_rows  # noqa: E402
from slow_dns import SlowDns, closed_port  # noqa: E402

SETTINGS = {"dnsMode": "system", "workers": 8, "theme": "dark",
            "customProviders": [{"id": "c-crash", "name": "Crash Mail", "category": "self-hosted",
                                 "domains": [{"pattern": "crash.example", "match": "exact"}], "mxPatterns": None}]}


ROWS = 1200


def newest_run(results):
    runs = [os.path.join(results, n) for n in os.listdir(results)] if os.path.isdir(results) else []
    runs = [r for r in runs if os.path.isdir(r)]
    return max(runs, key=os.path.getmtime) if runs else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--kills", type=int, default=30)
    args = ap.parse_args()
    rng = random.Random(int(os.environ.get("TARNWICK_CRASH_SEED", time.time())))
    dns = SlowDns()
    with tempfile.TemporaryDirectory() as d:
        data, results = os.path.join(d, "data"), os.path.join(d, "results")
        os.makedirs(data)
        settings_path = os.path.join(data, "settings.json")
        with open(settings_path, "w") as f:
            json.dump(SETTINGS, f, indent=2)
        with open(settings_path, "rb") as f:
            settings_bytes = f.read()
        listing = os.path.join(d, "list.txt")
        with open(listing, "w") as f:
            for i in range(ROWS):
                f.write("person%d@domain%d.example\n" % (i, i % (ROWS // 5)))
        env = dict(os.environ, TARNWICK_DATA_DIR=data)
        cmd = [args.cli, "sort", "--out", results, "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % dns.port, "--timeout-ms",
               "2000", "--retries", "0", "--doh-url", "https://127.0.0.1:%d/dns-query" % closed_port(),
               "--workers", "8", listing]
        kills = finished = kept = 0
        last_killed = None
        seen_runs = set()
        for _ in range(args.kills):
            before = set(os.listdir(results)) if os.path.isdir(results) else set()
            p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.02, 0.9))  # a whole run takes about 0.8 s: some finish first
            run = newest_run(results)
            on_disk = []
            if run and os.path.basename(run) not in before:
                try:
                    on_disk = csv_rows(os.path.join(run, "email_host_classification.csv"))
                except (AssertionError, FileNotFoundError):
                    on_disk = []  # caught between two writes or before the file: checked after the kill
            p.send_signal(signal.SIGKILL)
            rc = p.wait()
            if rc == 0:
                finished += 1
            else:
                kills += 1
            run = newest_run(results)
            if not run or os.path.basename(run) in before:
                continue  # killed before it made its run folder
            if rc != 0 and not os.path.exists(os.path.join(run, "run-info.json")):
                # Killed between making the folder and its first file, the status (a few milliseconds):
                # nothing of the run is there yet to be whole or not.
                assert not os.path.exists(os.path.join(run, "email_host_classification.csv")), run
                continue
            if rc != 0 and not os.path.exists(os.path.join(run, "email_host_classification.csv")):
                # Killed after the status, while the run's record was written (the record comes before the
                # files of rows): no rows yet, and no provider file.
                providers = os.path.join(run, "providers")
                assert not os.path.isdir(providers) or not os.listdir(providers), run
                continue
            seen_runs.add(run)
            rows, info = check_folder(run, killed=rc != 0)
            # The run's record comes before its first file of rows: a folder with rows can be resumed.
            for record in ("run-input.json", "run-entries.txt"):
                assert os.path.exists(os.path.join(run, record)), "%s has rows but no %s" % (run, record)
            if rc != 0:
                last_killed = run
            missing = set(on_disk) - set(rows)
            assert not missing, "%s lost %d rows that were on disk before the kill" % (run, len(missing))
            kept += len(on_disk)
            if rc == 0:
                assert info["status"] == "complete" and len(rows) == ROWS, info

        with open(settings_path, "rb") as f:
            assert f.read() == settings_bytes, "settings.json changed"
        # The last folder killed part way resumes to the end.
        if last_killed:
            resumed = subprocess.run([args.cli, "sort", "--json", "--resume", last_killed], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            assert resumed.returncode == 0, resumed.stderr.decode()
            rows, info = check_folder(last_killed)
            assert info["status"] == "complete" and len(rows) == ROWS, (info, len(rows))
        # The program starts normally on that data folder and finishes a sort there.
        done = subprocess.run(cmd + ["--json"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        assert done.returncode == 0, done.stderr.decode()
        assert json.loads(done.stdout)["rows"] == ROWS, done.stdout
        rows, info = check_folder(newest_run(results))
        assert info["status"] == "complete" and len(rows) == ROWS, info
        print("ok: %d kills, %d runs finished before their kill, %d run folders checked, %d rows seen on disk "
              "before a kill all kept; %s" % (kills, finished, len(seen_runs), kept,
                                               "the last killed one resumed" if last_killed else "none to resume"))


if __name__ == "__main__":
    main()
