#!/usr/bin/python3
"""End-to-end tests of tarnwick-cli against the loopback DNS server of the fixture (tests/dns/fixture.py).

    test_cli.py --cli PATH [--wine tools/wine-run.sh]

TARNWICK_DNS_ENV names the fixture's servers.env. With --wine the Windows build runs under Wine, paths
handed to it are given as Z: paths.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

ARGS = None
UNBOUND = None
FAILURES = []


def win_path(p):
    return "Z:" + p if ARGS.wine else p


def run(args, stdin=b"", env=None, timeout=120):
    cmd = ([ARGS.wine] if ARGS.wine else []) + [ARGS.cli] + args
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def case(fn):
    def wrapped():
        try:
            fn()
            print("ok   " + fn.__name__)
        except Exception:
            FAILURES.append(fn.__name__)
            print("FAIL " + fn.__name__)
            traceback.print_exc()
    wrapped.__name__ = fn.__name__
    CASES.append(wrapped)
    return wrapped


CASES = []


def dns_args():
    return ["--dns-mode", "system", "--dns-server", "127.0.0.1:%s" % UNBOUND, "--timeout-ms", "1000",
            "--retries", "0"]


@case
def normalize_prints_one_line_per_input_line():
    rc, out, err = run(["normalize"], "Foo@Example.COM\r\nnot an address\n\n<Bar@BÜCHER.example>\nlast@x.test".encode())
    check(rc == 0, err)
    check(out.split("\n") == ["foo@example.com", "", "", "bar@xn--bcher-kva.example", "last@x.test", ""], repr(out))


@case
def usage_errors_exit_with_two():
    for args in (["frob"], ["preview"], ["preview", "--bogus", "x"], ["test", "--timeout-ms", "abc", "x"],
                 ["test", "--dns-mode", "fast", "x"], ["normalize", "extra"], []):
        rc, _, err = run(args)
        check(rc == 2, "%r gave %d: %s" % (args, rc, err))
    for cmd in ("test", "preview", "normalize"):
        rc, out, _ = run([cmd, "--help"])
        check(rc == 0 and out.startswith("Usage: tarnwick-cli " + cmd), "%s --help: %r" % (cmd, out))


@case
def preview_reads_csv_and_workbook():
    d = tempfile.mkdtemp()
    try:
        csv = os.path.join(d, "list.csv")
        with open(csv, "w") as f:
            f.write("Name,E-mail\nAnn,ann@x.test\nBo,bo@y.test\nCy,cy@z.test\n")
        rc, out, err = run(["preview", "--first", "2", win_path(csv)])
        check(rc == 0, err)
        check(out == "Kind: csv\nColumns: Name, E-mail\nGuessed column: E-mail\nHeaderless: no\nTotal: 3\n"
                     "First entries:\n  ann@x.test\n  bo@y.test\n", repr(out))

        import openpyxl
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "People"
        ws.append(["name", "email"])
        ws.append(["Ann", "ann@x.test"])
        other = wb.create_sheet("Élèves")
        other.append(["mail"])
        for i in range(12):
            other.append(["p%d@school.test" % i])
        xlsx = os.path.join(d, "list.xlsx")
        wb.save(xlsx)
        rc, out, err = run(["preview", "--json", "--sheet", "Élèves", win_path(xlsx)])
        check(rc == 0, err)
        doc = json.loads(out)
        check(doc == {"kind": "xlsx", "columns": ["mail"], "guessed": "mail", "sheets": ["People", "Élèves"],
                      "sheet": "Élèves", "headerless": False, "total": 12,
                      "first": ["p%d@school.test" % i for i in range(10)]}, repr(doc))

        xls = os.path.join(d, "old.xls")
        open(xls, "wb").write(b"\xd0\xcf\x11\xe0")
        rc, _, err = run(["preview", win_path(xls)])
        check(rc == 1 and "TW-E402" in err, err)
        rc, _, err = run(["preview", win_path(os.path.join(d, "missing.csv"))])
        check(rc == 1 and "TW-E401" in err, err)
    finally:
        shutil.rmtree(d)


@case
def test_shows_the_lines_of_the_domain_test():
    rc, out, err = run(["test"] + dns_args() + ["Someone@MX.test"])
    check(rc == 0, err)
    check(out.split("\n") == [
        "Domain: mx.test",
        "Email: someone@mx.test",
        "DNS: ok (direct DNS)",
        "Primary MX: alpha.example.test",
        "All MX: alpha.example.test, beta.example.test, mx2.example.test, mx1.example.test",
        "Provider: Private/Custom Domain",
        "Classification: Private/Custom Domain",
        "Category: Self-hosted",
        "Why: No provider rule matched these MX hosts \u2014 this would be classified as a private or custom "
        "domain.",
        ""], repr(out))
    rc, out, err = run(["test"] + dns_args() + ["addr.test"])
    check(rc == 0, err)
    check("Email: " not in out and "All MX: " not in out, out)
    check("Primary MX: addr.test\nA records: 192.0.2.10, 2001:db8::10\n" in out, out)
    rc, out, _ = run(["test"] + dns_args() + ["nothere.test"])
    check(rc == 0 and "DNS: nxdomain (direct DNS)\n" in out and "Classification: NXDOMAIN\n" in out, out)


@case
def test_rejects_what_is_not_a_domain():
    rc, out, err = run(["test"] + dns_args() + ["  "])
    check(rc == 1 and out == "" and "(Error code TW-E603)" in err, err)
    rc, out, err = run(["test"] + dns_args() + ["@@"])
    check(rc == 1 and err == "That does not look like a domain or email address. (TW-E603)\n", err)


@case
def custom_providers_come_from_the_data_folder():
    d = tempfile.mkdtemp()
    try:
        settings = {"customProviders": [{"id": "c1", "name": "Acme Mail", "category": "mailbox",
                                         "domains": ["mx.test"]}]}
        with open(os.path.join(d, "settings.json"), "w") as f:
            json.dump(settings, f)
        rc, out, err = run(["test"] + dns_args() + ["mx.test"], env={"TARNWICK_DATA_DIR": win_path(d)})
        check(rc == 0, err)
        check("Provider: Acme Mail\nClassification: Popular/Known Provider\nCategory: Mailbox provider\n" in out, out)
    finally:
        shutil.rmtree(d)


def main():
    global ARGS, UNBOUND
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--only", help="run the cases whose name holds this text")
    ARGS = ap.parse_args()
    env_file = os.environ.get("TARNWICK_DNS_ENV", "")
    fixture = {}
    if env_file.startswith("Z:"):
        env_file = env_file[2:]
    with open(env_file) as f:
        for line in f:
            k, _, v = line.strip().partition("=")
            fixture[k] = v
    UNBOUND = fixture["UNBOUND_PORT"]
    # An empty data folder of our own, so the user's settings never leak in.
    data = tempfile.mkdtemp()
    os.environ["TARNWICK_DATA_DIR"] = win_path(data)
    try:
        for c in CASES:
            if not ARGS.only or ARGS.only in c.__name__:
                c()
    finally:
        shutil.rmtree(data, ignore_errors=True)
    if FAILURES:
        print("%d failed: %s" % (len(FAILURES), ", ".join(FAILURES)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
