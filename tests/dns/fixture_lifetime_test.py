#!/usr/bin/python3
"""The loopback servers end with the test run that started them, also when that run is killed: a stand-in
runner starts the fixture and is then killed with SIGKILL; every server must be gone within seconds."""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie that nobody has reaped yet counts as gone.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    with tempfile.TemporaryDirectory() as d:
        runner = subprocess.Popen(["/bin/sh", "-c", '/usr/bin/python3 "$0" start "$1" && exec sleep 60',
                                   os.path.join(HERE, "fixture.py"), d], start_new_session=True)
        pids_file = os.path.join(d, "servers.env")
        for _ in range(300):
            if os.path.exists(pids_file):
                break
            time.sleep(0.1)
        else:
            runner.kill()
            sys.exit("the fixture did not start")
        with open(os.path.join(d, "pids")) as f:
            pids = [int(p) for p in f.read().split()]
        assert all(alive(p) for p in pids), "a server is missing right after start"
        runner.send_signal(signal.SIGKILL)  # no cleanup runs, as when a test run is interrupted hard
        runner.wait()
        deadline = time.time() + 10
        while time.time() < deadline and any(alive(p) for p in pids):
            time.sleep(0.1)
        left = [p for p in pids if alive(p)]
        for p in left:
            os.killpg(p, signal.SIGKILL)
        if left:
            sys.exit("servers outlived their test run: %s" % left)
    print("ok: %d processes ended with the run" % len(pids))


if __name__ == "__main__":
    main()
