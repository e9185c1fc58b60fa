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
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dns"))

ARGS = None
UNBOUND = None
CLOSED = None  # a loopback port nothing listens on
FAILURES = []


def win_path(p):
    return "Z:" + p if ARGS.wine else p


def run(args, stdin=b"", env=None, timeout=120, cwd=None):
    cmd = ([ARGS.wine] if ARGS.wine else []) + [ARGS.cli] + args
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=timeout,
                       cwd=cwd)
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


def dns_args(timeout_ms=4000, retries=1):
    # The address fallback asks DNS-over-HTTPS when the DNS has no address: a closed loopback port
    # instead of the public services keeps every lookup on this machine. The local server answers at
    # once; the settings' patience only keeps a loaded machine (sanitizers, Wine, two cores) from
    # turning a late answer into a time-out.
    return ["--dns-mode", "system", "--dns-server", "127.0.0.1:%s" % UNBOUND, "--timeout-ms", str(timeout_ms),
            "--retries", str(retries), "--doh-url", "https://127.0.0.1:%s/dns-query" % CLOSED]


@case
def normalize_prints_one_line_per_input_line():
    text = "Foo@Example.COM\r\nnot an address\n\n<Bar@BÜCHER.example>\nlast@x.test"
    # UTF-16 as a spreadsheet's "Unicode text" saves it, with its byte-order mark, as "sort -" reads it.
    for encoding in ("utf-8", "utf-8-sig", "utf-16", "utf-16-be"):
        data = ("\ufeff" if encoding == "utf-16-be" else "") + text
        data = data.encode(encoding)
        rc, out, err = run(["normalize"], data)
        check(rc == 0, err)
        check(out.split("\n") == ["foo@example.com", "", "", "bar@xn--bcher-kva.example", "last@x.test", ""],
              "%s: %r" % (encoding, out))


@case
def usage_errors_exit_with_two():
    for args in (["frob"], ["preview"], ["preview", "--bogus", "x"], ["test", "--timeout-ms", "abc", "x"],
                 ["test", "--dns-mode", "fast", "x"], ["test", "--doh-url", "http://x", "x"], ["normalize", "extra"],
                 [], ["providers"], ["providers", "import"], ["providers", "list", "--replace"]):
        rc, _, err = run(args)
        check(rc == 2, "%r gave %d: %s" % (args, rc, err))
    # A server that is not an IP address would be dropped, and the lookups go to the public resolvers.
    for server in ("dns.example", "1.2.3.4:0", "1.2.3.4:x", "[::1]", "[::1]:70000"):
        rc, _, err = run(["test", "--dns-server", server, "x.test"])
        check(rc == 2 and ('not "%s"' % server) in err, "%s: %d %s" % (server, rc, err))
    for args, want in ((["srot", "x"], "(did you mean sort?)"), (["sort", "--colum", "E", "x"], "(did you mean --column?)"),
                       (["--verison"], "(did you mean --version?)"), (["providers", "lsit"], "(did you mean list?)")):
        rc, _, err = run(args)
        check(rc == 2 and want in err, "%r: %s" % (args, err))
    rc, out, _ = run(["--version"])
    check(rc == 0 and out == "tarnwick-cli 2.1.0.0\n", out)
    for cmd in ("sort", "test", "preview", "normalize", "providers"):
        rc, out, _ = run([cmd, "--help"])
        check(rc == 0 and out.startswith("Usage: tarnwick-cli " + cmd), "%s --help: %r" % (cmd, out))
        check(run(["help", cmd]) == (0, out, ""), "help " + cmd)


@case
def preview_reads_csv_and_workbook():
    d = tempfile.mkdtemp()
    try:
        csv = os.path.join(d, "list.csv")
        with open(csv, "w") as f:
            f.write("Name,E-mail\nAnn,ann@x.test\nBo,bo@y.test\nCy,cy@z.test\n")
        rc, out, err = run(["preview", "--first", "2", win_path(csv)])
        check(rc == 0, err)
        check(out == "Kind: csv\nColumns: Name, E-mail\nGuessed column: E-mail\nHeader row: 1\nHeaderless: no\n"
                     "Total: 3\nFirst entries:\n  ann@x.test\n  bo@y.test\n", repr(out))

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
        check(doc == {"kind": "xlsx", "columns": ["mail"], "guessed": "mail", "headerRow": 1, "columnsRead": ["mail"],
                      "addressColumns": ["mail"], "sheets": ["People", "Élèves"], "sheet": "Élèves",
                      "headerless": False, "total": 12, "first": ["p%d@school.test" % i for i in range(10)]}, repr(doc))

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
    rc, out, _ = run(["test"] + dns_args() + ["--no-fallback-a", "addr.test"])
    check(rc == 0 and "Classification: No MX\n" in out and "A records" not in out, out)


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


def providers_json(env):
    rc, out, err = run(["providers", "list", "--json"], env=env)
    check(rc == 0, err)
    return json.loads(out)


@case
def providers_import_export_and_switches_change_the_classes():
    d = tempfile.mkdtemp()
    try:
        env = {"TARNWICK_DATA_DIR": win_path(d)}
        provider = lambda: [l for l in run(["test"] + dns_args() + ["ann@workspace.test"], env=env)[1].split("\n")
                            if l.startswith("Provider: ")]
        check(provider() == ["Provider: Private/Custom Domain"], provider())
        common = os.path.join(os.path.dirname(ARGS.cli), "common-providers.json")
        n = len(json.load(open(common))["customProviders"])
        rc, out, err = run(["providers", "import", win_path(common)], env=env)
        check(rc == 0 and out == "Imported %d custom providers (%d total).\n" % (n, n) and err == "", out + err)
        check(provider() == ["Provider: Google / Gmail / Workspace"], provider())
        listed = providers_json(env)
        check(len(listed["custom"]) == n and len(listed["builtin"]) == 12 and listed["builtinSource"] == "baseline",
              listed)

        # The export imports back unchanged, also in place of the whole list.
        exported = os.path.join(d, "export.json")
        rc, out, err = run(["providers", "export", win_path(exported)], env=env)
        check(rc == 0 and out == "Exported %d custom providers.\n" % n, out + err)
        rc, out, err = run(["providers", "import", "--replace", win_path(exported)], env=env)
        check(rc == 0 and out == "Imported %d custom providers (%d total).\n" % (n, n), out + err)
        check(providers_json(env) == listed, "round trip changed the list")

        # Switching off a custom provider and a built-in one; unknown identifiers are refused.
        check(run(["providers", "disable", "common-google"], env=env)[0] == 0, "disable")
        check(provider() == ["Provider: Private/Custom Domain"], provider())
        check(run(["providers", "enable", "common-google"], env=env)[0] == 0, "enable")
        rc, out, _ = run(["providers", "disable", "3"], env=env)
        check(rc == 0 and out == "Disabled built-in provider GoDaddy.\n", out)
        check([p["enabled"] for p in providers_json(env)["builtin"] if p["id"] == "3"] == [False], "GoDaddy on")
        rc, _, err = run(["providers", "enable", "99"], env=env)
        check(rc == 2 and 'no provider has the identifier "99"' in err, err)

        # A sort uses the imported rules.
        rc, text, err = run(["sort", "--json", "--out", win_path(os.path.join(d, "r"))] + dns_args() + ["-"],
                            stdin=b"ann@workspace.test\nbo@gmail.com\n", env=env)
        check(rc == 0, err)
        check({p["name"]: p["count"] for p in json.loads(text)["providers"]} == {"Google / Gmail / Workspace": 2}, text)

        # Refused files change nothing.
        partly = os.path.join(d, "partly.json")
        with open(partly, "w") as f:
            json.dump([{"id": "x1", "name": "X"}, {"id": "x2"}], f)
        rc, out, err = run(["providers", "import", win_path(partly)], env=env)
        check(rc == 0 and out == "Imported 1 custom providers (%d total). 1 entries were skipped.\n" % (n + 1), out)
        check("Entry 2 is missing a name." in err, err)
        bad = os.path.join(d, "bad.json")
        open(bad, "w").write("[")
        rc, _, err = run(["providers", "import", win_path(bad)], env=env)
        check(rc == 1 and "TW-E406" in err and "File is not valid JSON." in err, err)
        rc, _, err = run(["providers", "import", win_path(os.path.join(d, "missing.json"))], env=env)
        check(rc == 1 and "TW-E401" in err, err)
        rc, _, err = run(["providers", "export", win_path(os.path.join(exported, "x.json"))], env=env)
        check(rc == 1 and "TW-E407" in err, err)
        check(len(providers_json(env)["custom"]) == n + 1, "a refused import changed the list")
        # A settings file that does not read is never overwritten with the defaults read in its place.
        settings = os.path.join(d, "settings.json")
        open(settings, "w").write('{"customProviders": [')
        rc, _, err = run(["providers", "import", win_path(common)], env=env)
        check(rc == 1 and "TW-E405" in err and open(settings).read() == '{"customProviders": [', err)
    finally:
        shutil.rmtree(d)


# ---- sort ----

LIST = ["Ann@MX.test", "bob@mx.test", "ann@mx.test", "carl@addr.test", "dee@nullmx.test", "eve@nothere.test",
        "fay@bare.test", "not an address", "gus@acme.test"]
# After de-duplication: ann@mx.test once; the invalid entry stays.
WANT_ROWS = 8


LISTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "lists")


def fixture_list(name):
    return win_path(os.path.abspath(os.path.join(LISTS, name)))


@case
def preview_finds_header_rows_and_columns_by_letter():
    rc, out, err = run(["preview", "--json", fixture_list("title_rows.xlsx")])
    check(rc == 0, err)
    doc = json.loads(out)
    check(doc["headerRow"] == 3 and doc["guessed"] == "Work Email" and doc["total"] == 3, doc)
    rc, out, err = run(["preview", fixture_list("several.xlsx")])
    check(rc == 0 and "Address columns: E-mail Address, E-mail 2 Address\n" in out, out + err)
    rc, out, err = run(["preview", "--json", "--all-address-columns", fixture_list("several.xlsx")])
    doc = json.loads(out)
    check(rc == 0 and doc["columnsRead"] == ["E-mail Address", "E-mail 2 Address"] and doc["total"] == 8, doc)
    for column in ("C", "3"):
        rc, out, err = run(["preview", "--json", "--column", column, fixture_list("headerless.csv")])
        doc = json.loads(out)
        check(rc == 0 and doc["headerless"] and doc["columnsRead"] == ["C"] and doc["total"] == 3, doc)
    # A column or sheet that does not apply is refused, not ignored.
    for args, want in ((["--column", "Email", "headerless.csv"], "has no header row"),
                       (["--column", "Email", "mailto.txt"], "a text list has no columns"),
                       (["--sheet", "Leads", "title_rows.csv"], "only a workbook has sheets"),
                       (["--column", "Z", "title_rows.csv"], '"Z" is not a column')):
        rc, _, err = run(["preview"] + args[:-1] + [fixture_list(args[-1])])
        check(rc == 2 and want in err, "%r: %d %s" % (args, rc, err))


@case
def sort_reads_every_shape_of_list_whole():
    # Each list as the program named in make_lists.py writes it; every address of its main column arrives
    # once (no de-duplication across the files), in canonical form.
    expected = json.load(open(os.path.join(LISTS, "expected.json")))
    d = tempfile.mkdtemp()
    try:
        out = os.path.join(d, "results")
        names = sorted(expected)
        rc, text, err = run(["sort", "--json", "--no-dedupe", "--out", win_path(out)] + dns_args() +
                            [fixture_list(n) for n in names])
        check(rc == 0, "rc %d: %s" % (rc, err))
        doc = json.loads(text)
        run_dir = doc["runDir"][2:].replace("\\", "/") if ARGS.wine else doc["runDir"]
        combined = read_csv_rows(os.path.join(run_dir, "email_host_classification.csv"))
        got = sorted(r[0] for r in combined[1:] if r[5] != "Invalid Email")
        want = sorted(a for n in names for a in expected[n])
        check(got == want, "got %r\nwant %r" % (got, want))
        check(doc["invalid"] == 0, doc)
    finally:
        shutil.rmtree(d)


def acme_settings(d):
    settings = {"customProviders": [{"id": "c1", "name": "Acme Mail", "category": "mailbox",
                                     "domains": ["acme.test"]}]}
    with open(os.path.join(d, "settings.json"), "w") as f:
        json.dump(settings, f)


def read_csv_rows(path):
    import csv
    raw = open(path, "rb").read()
    check(raw.startswith(b"\xef\xbb\xbfEmail,Domain,Primary_MX,All_Resolved_MX,Detected_Provider,Classification,"
                         b"Category"), raw[:120])
    return list(csv.reader(raw[3:].decode("utf-8").splitlines()))


def check_run_folder(run_dir, status, rows):
    info = json.load(open(os.path.join(run_dir, "run-info.json")))
    check(info["status"] == status, info)
    combined = read_csv_rows(os.path.join(run_dir, "email_host_classification.csv"))
    check(len(combined) - 1 == rows, "combined CSV has %d rows, want %d" % (len(combined) - 1, rows))
    check(os.path.exists(os.path.join(run_dir, "provider_summary.csv")), "no summary")
    import openpyxl
    wb = openpyxl.load_workbook(os.path.join(run_dir, "email_host_classification.xlsx"), read_only=True)
    check(wb.sheetnames[0] == "Results", wb.sheetnames)
    sheet_rows = list(wb["Results"].iter_rows(values_only=True))
    check(len(sheet_rows) - 1 == rows, "workbook has %d rows" % (len(sheet_rows) - 1))
    # Read-only sheets end a row at its last written cell.
    padded = [list(r) + [None] * (7 - len(r)) for r in sheet_rows[1:]]
    check(padded == [[c if c != "" else None for c in r] for r in combined[1:]],
          "workbook rows differ from the CSV")
    return combined


def sort_and_check(inputs, stdin=b""):
    d = tempfile.mkdtemp()
    try:
        acme_settings(d)
        out = os.path.join(d, "results")
        rc, text, err = run(["sort", "--json", "--out", win_path(out)] + dns_args() + inputs, stdin=stdin,
                            env={"TARNWICK_DATA_DIR": win_path(d)})
        check(rc == 0, "rc %d: %s" % (rc, err))
        doc = json.loads(text)
        check(doc["status"] == "complete" and doc["rows"] == WANT_ROWS and doc["errors"] == [], doc)
        check(doc["message"].startswith("Finished: 8 addresses sorted in "), doc["message"])
        check(sorted(doc["phasesMs"]) == ["final", "live", "plan", "read"] and
              all(v >= 0 for v in doc["phasesMs"].values()), doc["phasesMs"])
        # Under Wine the folder comes back as a Windows path on drive Z:.
        run_dir = doc["runDir"][2:].replace("\\", "/") if ARGS.wine else doc["runDir"]
        check(os.path.dirname(run_dir) == out, (run_dir, out))
        combined = check_run_folder(run_dir, "complete", WANT_ROWS)
        by_email = {r[0]: r for r in combined[1:]}
        check(combined[1][0] == "not an address" and combined[1][5] == "Invalid Email", combined[1])
        check(by_email["ann@mx.test"][2] == "alpha.example.test", by_email["ann@mx.test"])
        check(by_email["carl@addr.test"][5] == "Self-hosted / A-record", by_email["carl@addr.test"])
        check(by_email["eve@nothere.test"][5] == "NXDOMAIN", by_email["eve@nothere.test"])
        check(by_email["fay@bare.test"][5] == "No MX", by_email["fay@bare.test"])  # no address anywhere
        check(by_email["gus@acme.test"][4] == "Acme Mail", by_email["gus@acme.test"])
        providers = os.path.join(run_dir, "providers")
        txt = open(os.path.join(providers, "Acme Mail.txt"), "rb").read()
        check(txt == b"gus@acme.test\r\n" or txt == b"gus@acme.test\n", repr(txt))
        check(os.path.exists(os.path.join(providers, "NXDOMAIN.csv")), os.listdir(providers))
        names = {p["name"]: p["count"] for p in doc["providers"]}
        check(names.get("Private/Custom Domain") == 2 and names.get("Acme Mail") == 1, names)
    finally:
        shutil.rmtree(d)


@case
def sort_csv_list():
    d = tempfile.mkdtemp()
    try:
        path = os.path.join(d, "list.csv")
        with open(path, "w") as f:
            f.write("name,email\n" + "".join("x,%s\n" % e for e in LIST))
        sort_and_check([win_path(path)])
    finally:
        shutil.rmtree(d)


@case
def sort_workbook_list():
    import openpyxl
    d = tempfile.mkdtemp()
    try:
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.append(["Email Address", "note"])
        for e in LIST:
            ws.append([e, 1])
        path = os.path.join(d, "list.xlsx")
        wb.save(path)
        sort_and_check([win_path(path)])
    finally:
        shutil.rmtree(d)


@case
def sort_pasted_list_after_a_file():
    d = tempfile.mkdtemp()
    try:
        path = os.path.join(d, "first.txt")
        with open(path, "w") as f:
            f.write("\n".join(LIST[:4]) + "\n")
        sort_and_check(["-", win_path(path)], stdin=("  " + "; ".join(LIST[4:]) + "\n").encode())
    finally:
        shutil.rmtree(d)


# A contact export as address books write it: byte-order mark, semicolons, the addresses in an "E-mail
# Address" column, notes with line breaks; and a "Unicode text" list of address fields copied from a mail
# program (UTF-16, addresses between semicolons).
CONTACTS = ("\ufeffFirst Name;Last Name;E-mail Address;Notes\r\n"
            "Ann;Lee;Ann@MX.test;\"Met at the fair;\r\ncall back in May\"\r\n"
            "Bob;Ng;bob@mx.test;\r\n"
            "Carl;Oh;carl@addr.test;\"one\r\n\r\n\"\"two\"\"; three\"\r\n"
            "Dee;Fox;dee@nullmx.test;+49 30 1234\r\n")
COPIED = "eve@nothere.test; fay@bare.test;\r\nGus Ek <gus@acme.test>;\r\n"


@case
def sort_real_exports_loses_no_address():
    d = tempfile.mkdtemp()
    try:
        acme_settings(d)
        contacts = os.path.join(d, "contacts.csv")
        with open(contacts, "wb") as f:
            f.write(CONTACTS.encode("utf-8"))
        copied = os.path.join(d, "copied.txt")
        with open(copied, "wb") as f:
            f.write(COPIED.encode("utf-16"))  # with its byte-order mark
        out = os.path.join(d, "results")
        env = {"TARNWICK_DATA_DIR": win_path(d)}
        rc, text, err = run(["sort", "--json", "--annotate", "--out", win_path(out)] + dns_args() +
                            [win_path(contacts), win_path(copied)], env=env)
        check(rc == 0, "rc %d: %s" % (rc, err))
        doc = json.loads(text)
        check(doc["rows"] == 7 and doc["invalid"] == 0 and doc["entries"] == 7, doc)
        run_dir = doc["runDir"][2:].replace("\\", "/") if ARGS.wine else doc["runDir"]
        # The annotated copy keeps each contact in one row, notes and all; a cell a spreadsheet would take
        # for a formula is written as text.
        import csv
        raw = open(os.path.join(run_dir, "contacts.annotated.csv"), "rb").read().decode("utf-8-sig")
        copy = list(csv.reader(raw.splitlines(keepends=True), delimiter=";"))
        check([r[3] for r in copy] == ["Notes", "Met at the fair;\r\ncall back in May", "", "one\r\n\r\n\"two\"; three",
                                       "'+49 30 1234"], copy)
        check([r[-1] for r in copy[1:]] == ["Sorted"] * 4, copy)
        combined = check_run_folder(run_dir, "complete", 7)
        got = {r[0]: r[5] for r in combined[1:]}
        check(got == {"ann@mx.test": "Private/Custom Domain", "bob@mx.test": "Private/Custom Domain",
                      "carl@addr.test": "Self-hosted / A-record", "dee@nullmx.test": "Null MX",
                      "eve@nothere.test": "NXDOMAIN", "fay@bare.test": "No MX",
                      "gus@acme.test": "Popular/Known Provider"}, got)
        check("warning" not in err, err)

        # The wrong column read: the run finishes and says which column it read; --strict fails it.
        rc, text, err = run(["sort", "--strict", "--out", win_path(out), "--column", "First Name"] + dns_args() +
                            [win_path(contacts)], env=env)
        check(rc == 3, "rc %d: %s" % (rc, err))
        check("tarnwick-cli: warning: none of the 4 entries is an address; they were read from column "
              "\"First Name\" of " in err, err)
    finally:
        shutil.rmtree(d)


@case
def sort_text_report_and_failures():
    d = tempfile.mkdtemp()
    try:
        acme_settings(d)
        out = os.path.join(d, "results")
        rc, text, err = run(["sort", "--out", win_path(out), "--no-dedupe"] + dns_args() + ["-"],
                            stdin="\n".join(LIST).encode(), env={"TARNWICK_DATA_DIR": win_path(d)})
        check(rc == 0, err)
        lines = text.split("\n")
        check(lines[0].startswith("Run folder: "), lines)
        check(lines[1].startswith("Finished: 9 addresses sorted in ") and lines[1].endswith("s."), lines)
        check(lines[2] == "Read 9 entries: 0 duplicates dropped, 1 invalid, 6 domains, 0 without a DNS answer "
                          "(time-out or error).", lines)
        check(lines[4].split() == ["Provider", "Addresses", "Share"], lines)
        check(any(l.startswith("Private/Custom Domain") and l.split()[-2:] == ["3", "33.3%"] for l in lines), lines)
        rc, _, err = run(["sort", "--out", win_path(out)] + dns_args() + ["-"], stdin=b"  \n")
        check(rc == 1 and "TW-E502" in err, err)
        rc, _, err = run(["sort"] + dns_args() + [win_path(os.path.join(d, "missing.csv"))])
        check(rc == 1 and "TW-E401" in err, err)
        rc, _, err = run(["sort", "--workers", "0", "-"])
        check(rc == 2, err)
    finally:
        shutil.rmtree(d)


@case
def sort_goes_only_where_it_is_told():
    d = tempfile.mkdtemp()
    try:
        listing = os.path.join(d, "list.csv")
        with open(listing, "w") as f:
            f.write("Name,Mail\nAnn,ann@mx.test\n")
        # No --out and no setting: "Results" in the current folder, never beside the program.
        rc, text, err = run(["sort", "--json"] + dns_args() + ["list.csv"], cwd=d)
        check(rc == 0, err)
        run_dir = json.loads(text)["runDir"]
        check(run_dir.replace("\\", "/").endswith(d + "/Results/" + os.path.basename(run_dir.replace("\\", "/"))),
              run_dir)
        # --out is trimmed; one that cannot be written is an error, not another folder.
        rc, text, err = run(["sort", "--json", "--out", "  " + win_path(os.path.join(d, "out")) + "  "] + dns_args() +
                            [win_path(listing)])
        check(rc == 0 and os.path.isdir(os.path.join(d, "out")), err)
        rc, text, err = run(["sort", "--out", win_path(os.path.join(listing, "sub"))] + dns_args() + [win_path(listing)])
        check(rc == 1 and "TW-E403" in err and "cannot write to" in err and text == "", err)
        # A column or sheet that is not there is named with those that are.
        rc, _, err = run(["sort", "--column", "Email"] + dns_args() + [win_path(listing)])
        check(rc == 2 and '"Email" is not a column' in err and "its columns: Name, Mail" in err, err)
        import openpyxl
        wb = openpyxl.Workbook()
        wb.active.title = "Leads"
        wb.active.append(["email"])
        wb.save(os.path.join(d, "book.xlsx"))
        rc, _, err = run(["preview", "--sheet", "Lead", win_path(os.path.join(d, "book.xlsx"))])
        check(rc == 2 and '"Lead" is not a sheet' in err and "its sheets: Leads" in err, err)
    finally:
        shutil.rmtree(d)


@case
def sort_says_when_the_dns_does_not_answer():
    d = tempfile.mkdtemp()
    try:
        silent = ["--dns-mode", "system", "--dns-server", "127.0.0.1:%s" % CLOSED, "--timeout-ms", "500",
                  "--retries", "0", "--doh-url", "https://127.0.0.1:%s/dns-query" % CLOSED]
        listing = "".join("u%d@d%d.test\n" % (i, i) for i in range(3)).encode()
        base = ["sort", "--out", win_path(d)] + silent + ["-"]
        rc, text, err = run(base, stdin=listing)
        check(rc == 0, err)
        check("no answer from 127.0.0.1:%s for the first 3 domains" % CLOSED in err, err)
        check("warning: 3 of 3 domains (100.0%) got no DNS answer" in err and "--retry-failed" in err, err)
        check("3 domains, 3 without a DNS answer" in text, text)
        rc, _, err = run(base[:1] + ["--strict"] + base[1:], stdin=listing)
        check(rc == 3 and "warning: 3 of 3 domains" in err, (rc, err))
        # Servers named for the run are asked, also without --dns-mode: mode "auto" would drop them when
        # they fail its probe of a public domain, and says so when it does.
        named = ["--dns-server", "127.0.0.1:%s" % UNBOUND, "--doh-url", "https://127.0.0.1:%s/dns-query" % CLOSED]
        rc, text, err = run(["sort", "--json", "--out", win_path(d)] + named + ["-"], stdin=b"a@mx.test\n")
        check(rc == 0 and json.loads(text)["dnsMode"] == "system" and json.loads(text)["domainsNoAnswer"] == 0,
              text + err)
        data = os.path.join(d, "data")
        os.mkdir(data)
        with open(os.path.join(data, "settings.json"), "w") as f:
            json.dump({"dnsMode": "auto", "dnsServers": ["127.0.0.1:%s" % UNBOUND], "timeoutMs": 500, "retries": 0}, f)
        rc, text, err = run(["sort", "--json", "--out", win_path(d)] + named[2:] + ["-"], stdin=b"a@mx.test\n",
                            env={"TARNWICK_DATA_DIR": win_path(data)})
        check(rc == 0 and json.loads(text)["dnsMode"] == "doh", text + err)
        check("DNS mode auto: the DNS servers (127.0.0.1:%s) did not pass its probe" % UNBOUND in err, err)
        # The domains that answer keep --strict quiet.
        rc, _, err = run(["sort", "--strict", "--out", win_path(d)] + dns_args() + ["-"], stdin=b"a@mx.test\n")
        check(rc == 0 and "warning" not in err and "no answer" not in err, err)
    finally:
        shutil.rmtree(d)


class SlowDNS:
    """Answers every query with one MX host after a delay, each answer on its own timer."""

    def __init__(self, delay, godaddy_every=0, host="mx.slow.test"):
        import socket
        import threading
        self.godaddy_every = godaddy_every  # every n-th name (by its first label's length) gets GoDaddy's host
        self.host = host
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.delay = delay
        self.stopped = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        import threading
        from dns_message import Query, mx_rr, reply
        while not self.stopped:
            try:
                message, peer = self.sock.recvfrom(4096)
            except OSError:
                return
            q = Query(message)
            host = self.host
            if self.godaddy_every and len(q.name.split(".")[0]) % self.godaddy_every == 0:
                host = "mx1.secureserver.net"
            threading.Timer(self.delay, self.reply, (reply(q, [mx_rr(10, host)]), peer)).start()

    def reply(self, data, peer):
        try:
            self.sock.sendto(data, peer)
        except OSError:
            pass

    def stop(self):
        self.stopped = True
        self.sock.close()


def control_free(text):
    return all(c == "\n" or not (ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f) for c in text)


@case
def printed_text_loses_the_control_characters_of_dns_and_files():
    evil = SlowDNS(0, host="mx\x1b]0;owned\x07.\x1b[2J\r\x7f.test")
    d = tempfile.mkdtemp()
    try:
        with open(os.path.join(d, "settings.json"), "w") as f:
            json.dump({"customProviders": [{"id": "c1", "name": "Acme\x1b[2J", "category": "mailbox",
                                            "domains": ["x.test"]}]}, f)
        rc, out, err = run(["test", "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % evil.port, "--doh-url",
                            "https://127.0.0.1:%s/dns-query" % CLOSED, "a@x.test"], env={"TARNWICK_DATA_DIR": win_path(d)})
        check(rc == 0 and control_free(out + err), repr(out + err))
        check("Primary MX: mx\ufffd]0;owned\ufffd.\ufffd[2j\ufffd\ufffd.test\n" in out and
              "Provider: Acme\ufffd[2J\n" in out, repr(out))

        listing = os.path.join(d, "list.csv")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("name,e\x1bmail\nAnn,ann\x1b[2J\x7f\u009b@x.test\n")
        rc, out, err = run(["preview", win_path(listing)])
        check(rc == 0 and control_free(out + err), repr(out + err))
        check("Columns: name, e\ufffdmail\n" in out and "  ann\ufffd[2J\ufffd\ufffd@x.test\n" in out, repr(out))
        # JSON escapes them instead, so that a program reads the cells as they are.
        rc, out, err = run(["preview", "--json", win_path(listing)])
        check(rc == 0 and control_free(out) and json.loads(out)["first"] == ["ann\x1b[2J\x7f\u009b@x.test"], repr(out))
    finally:
        evil.stop()
        shutil.rmtree(d)


@case
def sort_cancelled_by_interrupt_keeps_consistent_files():
    if ARGS.wine:
        print("     (interrupt not sent through Wine; the native build covers it)")
        return
    import signal
    slow = SlowDNS(0.25)
    d = tempfile.mkdtemp()
    try:
        out = os.path.join(d, "results")
        listing = "".join("u%d@d%d.slow.test\n" % (i, i) for i in range(200))
        cmd = [ARGS.cli, "sort", "--json", "--out", out, "--dns-mode", "system", "--dns-server",
               "127.0.0.1:%d" % slow.port, "--workers", "2", "--timeout-ms", "2000", "--retries", "0", "-"]
        p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(listing.encode())
        p.stdin.close()
        p.stdin = None
        time.sleep(2.0)
        p.send_signal(signal.SIGINT)
        stdout, stderr = p.communicate(timeout=60)
        check(p.returncode == 130, "rc %d: %s" % (p.returncode, stderr))
        check("Cancelling" in stderr.decode(), stderr)
        doc = json.loads(stdout)
        check(doc["status"] == "cancelled" and 0 < doc["rows"] < 200, doc)
        check(doc["message"].startswith("Cancelled: %d addresses sorted in " % doc["rows"]), doc["message"])
        check("'tarnwick-cli sort --resume %s' goes on" % doc["runDir"] in stderr.decode(), stderr)
        check_run_folder(doc["runDir"], "cancelled", doc["rows"])
        info = json.load(open(os.path.join(doc["runDir"], "run-info.json")))
        check(info.get("cancelled") is True, info)
    finally:
        slow.stop()
        shutil.rmtree(d)


@case
def sort_annotates_copies_of_the_input_tables():
    import csv
    import openpyxl
    d = tempfile.mkdtemp()
    try:
        table = [["Name", "Company", "E-mail", "Note"],
                 ["Ann", "Acme; Ltd", "Ann@MX.test", "first"],
                 ["Bo", "B \"Co\"", "not an address", ""],
                 ["Cy", "", "ann@mx.test", "again"],
                 ["", "", "", ""],
                 ["Dee", "D", "dee@nothere.test"]]
        path = os.path.join(d, "leads.csv")
        with open(path, "w", newline="") as f:
            csv.writer(f, delimiter=";").writerows(table)
        wb = openpyxl.Workbook()
        wb.active.title = "Leads"
        for r in table:
            wb.active.append(r)
        wb.active.append(["Eve", 42, "eve@addr.test", 3.5])
        book = os.path.join(d, "leads.xlsx")
        wb.save(book)
        # Numbers and an address beginning with "+" cannot run as formulas: they stay as they are.
        tsv = os.path.join(d, "leads.tsv")
        with open(tsv, "w", newline="") as f:
            f.write("email\tLon\tPhone\r\nann@mx.test\t-89.65\t+49 30 1234\r\n+tag@mx.test\t-6\t=1+1\r\n")
        rc, text, err = run(["sort", "--json", "--annotate", "--out", win_path(d)] + dns_args() +
                            [win_path(path), win_path(book), win_path(tsv)])
        check(rc == 0, err)
        doc = json.loads(text)
        run_dir = doc["runDir"][2:].replace("\\", "/") if ARGS.wine else doc["runDir"]
        names = [os.path.basename(p.replace("\\", "/")) for p in doc["annotated"]]
        check(names == ["leads.annotated.csv", "leads.annotated.xlsx", "leads.annotated.tsv"], names)
        raw = open(os.path.join(run_dir, "leads.annotated.tsv"), "rb").read()
        check(b"\r\nann@mx.test\t-89.65\t\"'+49 30 1234\"\tmx.test\t" in raw and
              b"\r\n+tag@mx.test\t-6\t\"'=1+1\"\tmx.test\t" in raw, raw)
        combined = open(os.path.join(run_dir, "email_host_classification.csv"), "rb").read()
        check(b"\r\n+tag@mx.test,mx.test," in combined, combined)
        added = ["Domain", "Primary_MX", "All_Resolved_MX", "Detected_Provider", "Classification", "Category",
                 "Sort_Status"]

        raw = open(os.path.join(run_dir, "leads.annotated.csv"), "rb").read()
        check(raw.startswith(b"\xef\xbb\xbf"), raw[:10])
        got = list(csv.reader(raw[3:].decode().splitlines(), delimiter=";"))
        check(got[0] == table[0] + added, got[0])
        check([r[:4] for r in got[1:]] == [r + [""] * (4 - len(r)) for r in table[1:]], got)
        status = [r[-1] if len(r) > 4 else None for r in got[1:]]
        check(status == ["Sorted", "Invalid", "Duplicate", None, "Sorted"], status)
        check(got[1][4:6] == ["mx.test", "alpha.example.test"] and got[3][4] == "mx.test", got[1])
        check(got[2][8] == "Invalid Email" and got[5][8] == "NXDOMAIN", got)

        ws = openpyxl.load_workbook(os.path.join(run_dir, "leads.annotated.xlsx"))["Leads"]
        rows = [list(r) for r in ws.iter_rows(values_only=True)]
        check(rows[0] == table[0] + added, rows[0])
        original = [[None if c == "" else c for c in r] for r in wb.active.iter_rows(values_only=True)]
        check([r[:4] for r in rows] == original, (rows, original))
        check([r[-1] for r in rows[1:]] == ["Duplicate", "Invalid", "Duplicate", None, "Duplicate", "Sorted"],
              [r[-1] for r in rows])
        check(rows[6][8] == "Self-hosted / A-record", rows[6])
    finally:
        shutil.rmtree(d)


@case
def annotated_copies_take_the_cells_the_reader_took():
    import csv
    import datetime
    import openpyxl
    d = tempfile.mkdtemp()
    try:
        # A header that repeats its name: the reader takes the later column.
        twice = os.path.join(d, "twice.csv")
        with open(twice, "w") as f:
            f.write("email,email\nx,ann@mx.test\ny,not an address\n")
        # A title above the header, and a cell of two addresses, which stays one row.
        titled = os.path.join(d, "titled.csv")
        with open(titled, "w") as f:
            f.write("Leads Q3,,\n,,\nName,Work Email,Note\nAnn,\"ann@mx.test; bo@addr.test\",n1\nCy,cy@nothere.test,n2\n")
        # Two columns of one name, the addresses in the second (the content vote picks it); a date, a
        # percentage and a custom number format; and a cell in the sheet's last column.
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Leads"
        ws.append(["Contact", "Contact", "Joined", "Share", "Score"])
        ws.append(["Eve Ek", "eve@addr.test", datetime.datetime(2020, 1, 31), 0.25, 1234.5])
        ws.append(["Fay Fu", "fay@bare.test", datetime.datetime(1980, 1, 1), 1, 7])
        ws["D2"].number_format = "0.0%"
        ws["E2"].number_format = "#,##0.000"
        ws.cell(row=3, column=16384, value="far")
        book = os.path.join(d, "book.xlsx")
        wb.save(book)

        rc, text, err = run(["sort", "--json", "--annotate", "--out", win_path(d)] + dns_args() +
                            [win_path(twice), win_path(titled), win_path(book)])
        check(rc == 0, err)
        doc = json.loads(text)
        run_dir = doc["runDir"][2:].replace("\\", "/") if ARGS.wine else doc["runDir"]
        read = lambda name: list(csv.reader(open(os.path.join(run_dir, name), encoding="utf-8-sig", newline="")))
        got = read("twice.annotated.csv")
        check([r[-1] for r in got] == ["Sort_Status", "Sorted", "Invalid"] and got[1][2] == "mx.test", got)
        got = read("titled.annotated.csv")
        check(got[:2] == [["Leads Q3", "", ""], ["", "", ""]] and got[2][3:] == [
            "Domain", "Primary_MX", "All_Resolved_MX", "Detected_Provider", "Classification", "Category",
            "Sort_Status"], got)
        check(len(got) == 5 and got[3][:3] == ["Ann", "ann@mx.test; bo@addr.test", "n1"], got)
        check(got[3][3] == "mx.test\naddr.test" and got[3][-1] == "Duplicate\nSorted" and got[4][-1] == "Sorted", got)

        ws = openpyxl.load_workbook(os.path.join(run_dir, "book.annotated.xlsx"))["Leads"]
        check(ws.max_column == 16384 and ws.cell(row=1, column=16384).value == "Sort_Status", ws.max_column)
        check([ws.cell(row=r, column=16384).value for r in (2, 3)] == ["Sorted", "Sorted"], "statuses")
        check(ws.cell(row=3, column=16377).value is None, "a cell past the copy's columns was kept")
        joined = ws["C2"]
        check(joined.value == datetime.datetime(2020, 1, 31) and joined.is_date, (joined.value, joined.number_format))
        check(ws["C3"].value == datetime.datetime(1980, 1, 1), ws["C3"].value)
        check((ws["D2"].value, ws["D2"].number_format) == (0.25, "0.0%") and ws["E2"].number_format == "#,##0.000",
              (ws["D2"].number_format, ws["E2"].number_format))
        check("book.xlsx: 1 row holds cells past" in err, err)

        # Two columns named: a row gives an entry from each, and its results come a line each.
        export = os.path.join(d, "export.csv")
        with open(export, "w") as f:
            f.write("Name,E-mail Address,E-mail 2 Address\nAnn,ann@mx.test,ann@addr.test\nBo,,bo@nothere.test\n")
        rc, text, err = run(["sort", "--json", "--annotate", "--out", win_path(d), "--column", "B", "--column", "C"] +
                            dns_args() + [win_path(export)])
        check(rc == 0, err)
        run_dir = json.loads(text)["runDir"]
        run_dir = run_dir[2:].replace("\\", "/") if ARGS.wine else run_dir
        got = read("export.annotated.csv")
        check([r[3] for r in got] == ["Domain", "mx.test\naddr.test", "nothere.test"] and
              [r[-1] for r in got[1:]] == ["Sorted\nSorted", "Sorted"], got)
    finally:
        shutil.rmtree(d)


def folder_digest(run_dir):
    """The final files of a run folder with their rows sorted: what two runs of one list must share."""
    import openpyxl
    digest = {}
    for root, _, files in os.walk(run_dir):
        for name in files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, run_dir)
            if rel in ("run-info.json", "run-input.json", "run-entries.txt"):
                continue
            if name.endswith(".xlsx"):
                wb = openpyxl.load_workbook(path, read_only=True)
                digest[rel] = {ws.title: sorted(repr(r) for r in ws.iter_rows(values_only=True)) for ws in wb}
                continue
            lines = open(path, "rb").read().split(b"\n")
            head = lines[:1] if name.endswith(".csv") else []
            digest[rel] = head + sorted(lines[len(head):])
    return digest


def slow_sort_cmd(out, port, workers):
    return [ARGS.cli, "sort", "--json", "--out", out, "--dns-mode", "system", "--dns-server", "127.0.0.1:%d" % port,
            "--workers", str(workers), "--timeout-ms", "2000", "--retries", "0",
            "--doh-url", "https://127.0.0.1:%s/dns-query" % CLOSED, "-"]


@case
def sort_killed_then_resumed_ends_like_one_run():
    if ARGS.wine:
        print("     (SIGKILL not sent through Wine; sort_resumed_after_a_cut_keeps_whole_domains covers Wine)")
        return
    import signal
    slow = SlowDNS(0.25, godaddy_every=3)
    d = tempfile.mkdtemp()
    try:
        listing = "not an address\n" + "".join("u%d@d%d.slow.test\nU%d@D%d.slow.test\nv%d@d%d.slow.test\n" %
                                               (i, i, i, i, i, i) for i in range(120))
        once = subprocess.run(slow_sort_cmd(os.path.join(d, "once"), slow.port, 200), input=listing.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        check(once.returncode == 0, once.stderr)
        whole = json.loads(once.stdout)
        check(whole["rows"] == 241 and whole["duplicates"] == 120, whole)

        p = subprocess.Popen(slow_sort_cmd(os.path.join(d, "cut"), slow.port, 2), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(listing.encode())
        p.stdin.close()
        p.stdin = None
        time.sleep(2.5)
        p.send_signal(signal.SIGKILL)
        p.communicate(timeout=60)
        runs = os.listdir(os.path.join(d, "cut"))
        check(len(runs) == 1, runs)
        run_dir = os.path.join(d, "cut", runs[0])
        check(json.load(open(os.path.join(run_dir, "run-info.json")))["status"] == "running", "not cut short")

        rc, text, err = run(["sort", "--json", "--workers", "200", "--resume", run_dir])
        check(rc == 0, err)
        doc = json.loads(text)
        check(doc["runDir"] == run_dir and doc["status"] == "complete" and doc["rows"] == 241, doc)
        check(doc["entries"] == 361 and doc["duplicates"] == 120 and doc["invalid"] == 1, doc)
        # The report counts the whole sort's domains; only those without rows were looked up again.
        check(doc["domains"] == doc["domainsDone"] == 120 and doc["domainsLookedUp"] < 120, doc)
        check(folder_digest(run_dir) == folder_digest(whole["runDir"]), "the resumed folder differs")
        info = json.load(open(os.path.join(run_dir, "run-info.json")))
        check(info["status"] == "complete" and info["count"] == 241, info)
    finally:
        slow.stop()
        shutil.rmtree(d)


@case
def sort_resumed_after_a_cut_keeps_whole_domains():
    d = tempfile.mkdtemp()
    try:
        acme = os.path.join(d, "data")
        os.mkdir(acme)
        acme_settings(acme)
        env = {"TARNWICK_DATA_DIR": win_path(acme)}
        listing = os.path.join(d, "list.csv")
        with open(listing, "w") as f:
            f.write("name,email\n" + "".join("x,%s\n" % e for e in LIST))
        # One worker writes the domains in list order, so the cut below always leaves mx.test whole before it.
        rc, text, err = run(["sort", "--json", "--workers", "1", "--out", win_path(d)] + dns_args() +
                            [win_path(listing)], env=env)
        check(rc == 0, err)
        run_dir = json.loads(text)["runDir"]
        run_dir = run_dir[2:].replace("\\", "/") if ARGS.wine else run_dir
        want = folder_digest(run_dir)
        # As a killed run leaves it: the combined file cut inside a line, group files out of step.
        combined = os.path.join(run_dir, "email_host_classification.csv")
        raw = open(combined, "rb").read()
        cut = raw.index(b"carl@addr.test")
        open(combined, "wb").write(raw[:cut + 4])
        for name in os.listdir(os.path.join(run_dir, "providers")):
            if name.startswith("Self_hosted") or name.startswith("NXDOMAIN"):
                os.remove(os.path.join(run_dir, "providers", name))
        open(os.path.join(run_dir, "providers", "Stale.csv"), "w").write("x\n")
        os.remove(os.path.join(run_dir, "provider_summary.csv"))
        rc, text, err = run(["sort", "--json", "--annotate", "--resume", win_path(run_dir)], env=env)
        check(rc == 0, err)
        doc = json.loads(text)
        check(doc["rows"] == WANT_ROWS and doc["entries"] == len(LIST) and doc["duplicates"] == 1, doc)
        check(doc["domains"] == 6 and doc["domainsNoAnswer"] == 0 and doc["domainsLookedUp"] < 6, doc)
        annotated = os.path.join(run_dir, "list.annotated.csv")
        check(folder_digest(run_dir) == dict(want, **{"list.annotated.csv": folder_digest(run_dir)["list.annotated.csv"]}),
              "the resumed folder differs")
        import csv
        statuses = [r[-1] for r in csv.reader(open(annotated, encoding="utf-8-sig").read().splitlines())][1:]
        check(statuses.count("Sorted") == 7 and statuses.count("Duplicate") == 1 and "Not sorted" not in statuses,
              statuses)

        # --retry-failed: nothing failed here; a folder without a record cannot be resumed.
        rc, out, err = run(["sort", "--retry-failed", win_path(run_dir)], env=env)
        check(rc == 0 and "nothing to retry" in out, out + err)
        # A combined CSV damaged into one long line is not one without failures.
        damaged = os.path.join(d, "damaged")
        os.mkdir(damaged)
        open(os.path.join(damaged, "email_host_classification.csv"), "wb").write(b"\x00x" * 500000)
        rc, out, err = run(["sort", "--retry-failed", win_path(damaged)], env=env)
        check(rc == 1 and "TW-E401" in err and "header" in err and "nothing to retry" not in out, out + err)
        os.remove(os.path.join(run_dir, "run-input.json"))
        rc, _, err = run(["sort", "--resume", win_path(run_dir)], env=env)
        check(rc == 1 and "cannot be resumed" in err, err)
        rc, _, err = run(["sort", "--resume", win_path(run_dir), "x.csv"], env=env)
        check(rc == 2, err)
    finally:
        shutil.rmtree(d)


@case
def sort_retries_the_domains_without_an_answer():
    d = tempfile.mkdtemp()
    try:
        silent = ["--dns-mode", "system", "--dns-server", "127.0.0.1:%s" % CLOSED, "--timeout-ms", "500",
                  "--retries", "0", "--doh-url", "https://127.0.0.1:%s/dns-query" % CLOSED]
        rc, text, err = run(["sort", "--json", "--out", win_path(d)] + silent + ["-"],
                            stdin=b"a@mx.test\nb@addr.test\nnot an address\n")
        check(rc == 0, err)
        first = json.loads(text)["runDir"]
        rc, text, err = run(["sort", "--json", "--out", win_path(d), "--retry-failed", first] + dns_args())
        check(rc == 0, err)
        doc = json.loads(text)
        check(doc["rows"] == 2 and doc["domainsNoAnswer"] == 0 and doc["runDir"] != first, doc)
    finally:
        shutil.rmtree(d)


def run_limited(args, limits):
    """tarnwick-cli with resource limits (resource constant -> (soft, hard)); native builds only."""
    import resource

    def apply():
        for what, value in limits.items():
            resource.setrlimit(what, value)
    p = subprocess.run([ARGS.cli] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=apply,
                       timeout=300)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def many_domains_list(d, n):
    """n addresses of n different domains that do not exist, and one each of mx.test and addr.test."""
    path = os.path.join(d, "many.txt")
    with open(path, "w") as f:
        f.write("a@mx.test\nb@addr.test\n" + "".join("u%d@d%d.missing.test\n" % (i, i) for i in range(n)))
    return path


@case
def sort_keeps_within_a_small_descriptor_limit():
    if ARGS.wine:
        return  # Windows sets no descriptor limit
    import resource
    d = tempfile.mkdtemp()
    try:
        out = os.path.join(d, "out")
        # A hard limit of 256 cannot be raised: 300 lookups at once must share what it allows.
        rc, text, err = run_limited(["sort", "--json", "--workers", "300", "--out", out] + dns_args() +
                                    [many_domains_list(d, 3000)], {resource.RLIMIT_NOFILE: (256, 256)})
        check(rc == 0, "rc %d: %s" % (rc, err))
        names = {p["name"]: p["count"] for p in json.loads(text)["providers"]}
        check(names == {"NXDOMAIN": 3000, "Private/Custom Domain": 1, "Self-hosted / A-record": 1}, names)
    finally:
        shutil.rmtree(d)


@case
def sort_that_cannot_start_its_workers_fails():
    if ARGS.wine or ARGS.sanitized:
        return  # an address-space limit is the way to refuse threads, and sanitizers need more of it
    import resource
    d = tempfile.mkdtemp()
    try:
        out = os.path.join(d, "out")
        # DNS-over-HTTPS lookups take a thread each (direct ones share a few event loops).
        doh = ["doh" if a == "system" else a for a in dns_args()]
        rc, text, err = run_limited(["sort", "--json", "--workers", "900", "--out", out] + doh +
                                    [many_domains_list(d, 900)], {resource.RLIMIT_AS: (600 << 20, 600 << 20)})
        check(rc == 1, "rc %d: %s" % (rc, err))
        check("TW-E503" in err, err)
        doc = json.loads(text)
        check(doc["status"] == "failed" and doc["errors"] == ["TW-E503"], doc)
        info = json.load(open(os.path.join(doc["runDir"], "run-info.json")))
        check(info["status"] == "failed" and info["cancelled"] is False, info)
    finally:
        shutil.rmtree(d)


def main():
    global ARGS, UNBOUND, CLOSED
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--sanitized", action="store_true", help="the build runs under sanitizers")
    ap.add_argument("--only", help="run the cases whose name holds this text")
    ARGS = ap.parse_args()
    ARGS.cli = os.path.abspath(ARGS.cli)
    env_file = os.environ.get("TARNWICK_DNS_ENV", "")
    fixture = {}
    if env_file.startswith("Z:"):
        env_file = env_file[2:]
    with open(env_file) as f:
        for line in f:
            k, _, v = line.strip().partition("=")
            fixture[k] = v
    UNBOUND = fixture["UNBOUND_PORT"]
    CLOSED = fixture["CLOSED_PORT"]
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
