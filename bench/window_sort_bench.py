#!/usr/bin/python3
"""Peak memory of the window (tarnwick.exe under Wine) while it sorts the fast half's list of
bench/cli_sort_bench.py: 1,000,000 addresses over 100,000 domains served at once by a local unbound.

    bench/window_sort_bench.py --build build/windows [--domains 100000] [--addresses 1000000] [--workers 10]

The window is driven by the disabled window test WindowBench.DISABLED_SortsTheBenchmarkList of ui_tests.exe
(tests/ui/window_bench.cpp): it opens the list through the Open dialog, starts the sort and waits for the
closing line. Meanwhile this script reads the peak resident size (VmHWM) of the tarnwick.exe process, which
is the window's peak working set; it includes what Wine itself keeps in the process.

Nothing leaves the machine: the script runs itself in a network namespace with loopback only, and Wine
runs in a prefix and on a virtual display of its own made inside it, so that its server (which makes the
sockets) is in the namespace too.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cli_sort_bench as cli  # noqa: E402


def window_peaks(stop, peak):
    """Polls every tarnwick.exe process for its VmHWM (KiB) until stop is set; keeps the largest."""
    while not stop.is_set():
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
                if not re.search(r"(^|[\\/ ])tarnwick\.exe", cmd):
                    continue
                with open("/proc/%s/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak[0] = max(peak[0], int(line.split()[1]))
            except OSError:
                continue
        time.sleep(0.1)


def windows_path(path):
    """The path as Wine's drive Z: shows it, with backslashes (the Open dialog wants those)."""
    return "Z:" + path.replace("/", "\\")


def stop_wine(cache):
    """Ends the Wine server of the bench's prefix (with the programs it runs) and the display it started."""
    prefix = os.path.join(cache, "wineprefix")
    if os.path.isdir(prefix):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), stderr=subprocess.DEVNULL)
    try:
        with open(os.path.join(cache, "xvfb-display")) as f:
            n = f.read().strip()
        with open("/tmp/.X%s-lock" % n) as f:
            os.kill(int(f.read().strip()), 15)
    except (OSError, ValueError):
        pass


def main():
    ap = argparse.ArgumentParser(description="the window's peak memory during a sort against loopback DNS")
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build", "windows"))
    ap.add_argument("--domains", type=int, default=100000)
    ap.add_argument("--addresses", type=int, default=1000000)
    ap.add_argument("--workers", type=int, default=10)
    a = ap.parse_args()
    if cli.in_own_netns(__file__) is False:
        raise SystemExit("no network namespace of its own (unshare --net failed): not run beside the real network")
    print("network: a namespace of its own with loopback only")
    root = os.path.abspath(os.path.join(HERE, ".."))
    tests = os.path.join(os.path.abspath(a.build), "bin", "ui_tests.exe")
    d = tempfile.mkdtemp(prefix="tw-winbench-")
    server = None
    try:
        t0 = time.monotonic()
        server, port = cli.start_unbound(d, a.domains)
        print("unbound with %d domains, loaded in %.1f s (port %d)" % (a.domains, time.monotonic() - t0, port))
        src = os.path.join(d, "list.csv")
        cli.write_list(src, a.addresses, a.domains)
        print("list: %d addresses over %d domains; %d workers, time-out 2000 ms, 2 retries" %
              (a.addresses, a.domains, a.workers), flush=True)
        # A cache of its own: a Wine prefix, its server and a display made here, inside the namespace.
        env = dict(os.environ, TARNWICK_CACHE=os.path.join(d, "cache"), TARNWICK_BENCH_LIST=windows_path(src),
                   TARNWICK_BENCH_DNS="127.0.0.1:%d" % port, TARNWICK_BENCH_WORKERS=str(a.workers),
                   TARNWICK_BENCH_OUT=windows_path(os.path.join(d, "results")))
        for name in ("DISPLAY", "WINEPREFIX", "TARNWICK_WINEPREFIX"):
            env.pop(name, None)
        stop, peak = threading.Event(), [0]
        watcher = threading.Thread(target=window_peaks, args=(stop, peak), daemon=True)
        watcher.start()
        t0 = time.monotonic()
        run = subprocess.run([os.path.join(root, "tools", "wine-run.sh"), tests, "--gtest_also_run_disabled_tests",
                              "--gtest_filter=WindowBench.*"], env=env, capture_output=True, text=True)
        wall = time.monotonic() - t0
        stop.set()
        watcher.join()
        lines = [l for l in run.stdout.splitlines() if l.startswith(("loaded:", "closing line:", "[  "))]
        print("\n".join(lines))
        if run.returncode != 0:
            print(run.stdout[-4000:], run.stderr[-4000:])
            raise SystemExit("the window run failed")
        print("\ntarnwick.exe: peak working set %.1f MiB (whole window session %.0f s, Wine start included)" %
              (peak[0] / 1024.0, wall))
    finally:
        stop_wine(os.path.join(d, "cache"))
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
