#!/usr/bin/python3
"""Sorts onto a full disk: small tmpfs mounts (in a private mount namespace, so nothing stays mounted) as
the results folder and as the data folder (a results folder that cannot be written at all is replaced by
the one next to the program, so it is not tried here). A sort that runs out of room exits non-zero with its TW- code,
leaves only whole rows, no CSV without its header, and the status "failed"; settings.json is never cut short.
Exits 77 (skipped) where no mount namespace can be made.

    full_disk_test.py --cli PATH
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_files import check_folder  # noqa: E402
from slow_dns import SlowDns, closed_port  # noqa: E402

SKIP = 77
SIZES = ["24k", "64k", "160k"]


MOUNTS = []


def mount_tmpfs(path, size):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", path], check=True)
    MOUNTS.append(path)


def fill(path):
    """Fills the file system of path to its last byte."""
    for name, chunk in (("filler", 4096), ("filler2", 1)):
        try:
            with open(os.path.join(path, name), "wb", buffering=0) as f:
                while True:
                    f.write(b"\0" * chunk)
        except OSError:
            pass


def runs(results):
    return [os.path.join(results, n) for n in os.listdir(results) if os.path.isdir(os.path.join(results, n))]


def inner(cli):
    dns = SlowDns(delay=(0, 0.002))
    d = tempfile.mkdtemp()
    try:
        listing = os.path.join(d, "list.txt")
        with open(listing, "w") as f:
            for i in range(3000):
                f.write("someone.with.a.long.name%d@domain%d.example\n" % (i, i % 300))
        base = ["sort", "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % dns.port, "--retries", "0",
                "--doh-url", "https://127.0.0.1:%d/dns-query" % closed_port(), listing]

        data = os.path.join(d, "data")
        mount_tmpfs(data, "64k")
        settings = os.path.join(data, "settings.json")
        with open(settings, "w") as f:
            # Many small provider groups: their files' first lines reach the disk only when it is full.
            json.dump({"dnsMode": "system", "workers": 6, "customProviders": [
                {"id": "c-full", "name": "Full Disk Mail", "category": "self-hosted",
                 "domains": [{"pattern": "full.example", "match": "exact"}], "mxPatterns": None}] + [
                {"id": "c-%d" % i, "name": "Group %d" % i, "domains": ["domain%d.example" % i]} for i in range(60)]},
                f, indent=2)
        with open(settings, "rb") as f:
            settings_bytes = f.read()
        fill(data)
        env = dict(os.environ, TARNWICK_DATA_DIR=data)

        # The data folder is full from the start; the results folder runs out of room part way through, at
        # a few sizes, so that the room ends while different files are written (the provider files' first
        # lines among them).
        for size in SIZES:
            results = os.path.join(d, "results-" + size)
            mount_tmpfs(results, size)
            p = subprocess.run([cli] + base[:1] + ["--json", "--out", results] + base[1:], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            err = p.stderr.decode()
            assert p.returncode == 1, "exit %d on a full results disk of %s: %s" % (p.returncode, size, err)
            assert "TW-E407" in err or "TW-E403" in err, err
            report = json.loads(p.stdout)
            assert report["status"] == "failed", report
            statuses = []
            for run in runs(results):
                rows, info = check_folder(run)
                assert info["status"] == "failed", info
                statuses.append("%s with %d whole rows" % (info["status"], len(rows)))
            print("full results folder of %s: exit 1, %s; run status %s" % (
                size, err.strip().splitlines()[-1], ", ".join(statuses)))

        with open(settings, "rb") as f:
            assert f.read() == settings_bytes, "settings.json changed on a full disk"
        print("ok: settings.json untouched")
    finally:
        for m in reversed(MOUNTS):
            subprocess.run(["umount", "-l", m])
        shutil.rmtree(d)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--inner", action="store_true")
    args = ap.parse_args()
    if args.inner:
        inner(args.cli)
        return
    probe = subprocess.run(["unshare", "-rm", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: no mount namespace here (%s)" % probe.stderr.decode().strip())
        sys.exit(SKIP)
    sys.exit(subprocess.run(["unshare", "-rm", sys.executable, os.path.abspath(__file__), "--inner", "--cli",
                             os.path.abspath(args.cli)]).returncode)


if __name__ == "__main__":
    main()
