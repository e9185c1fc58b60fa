"""Checks of a run folder's files as the live writer and the final export leave them."""
import csv
import io
import json
import os


PAGE = 4096


def whole(path, data, end, killed):
    """data up to its last whole line. The system may cut one write of a process killed during it, and only
    at a page boundary of the file: that tail is dropped. Any other cut is a fault."""
    if not data or data.endswith(end):
        return data
    assert killed and len(data) % PAGE == 0, "%s ends inside a line: %r" % (path, data[-60:])
    return data[:data.rfind(end) + len(end)]


def csv_rows(path, killed=False):
    """The rows of a CSV file written by the program, or raises AssertionError when it is not whole CSV:
    a header, then records of the header's width, every one ended by CR LF."""
    with open(path, "rb") as f:
        data = whole(path, f.read(), b"\r\n", killed)
    # Made with its header in one step: never empty, not after a kill nor on a full disk.
    assert data, "%s is empty, without its header" % path
    text = data.decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert rows, path
    width = len(rows[0])
    for r in rows[1:]:
        assert len(r) == width, "%s: a row of %d fields, not %d: %r" % (path, len(r), width, r)
    return [tuple(r) for r in rows[1:]]


def check_folder(run_dir, killed=False):
    """Checks every file of a run folder; gives (rows of the combined CSV, run-info.json as a dict). A run
    killed while it replaced a file may leave that file's temporary twin beside it, never a torn file."""
    combined = None
    for root, _, names in os.walk(run_dir):
        for n in names:
            p = os.path.join(root, n)
            assert killed or ".tmp" not in n, "left behind: " + p
            if n.endswith(".csv"):
                rows = csv_rows(p, killed)
                if root == run_dir and n == "email_host_classification.csv":
                    combined = rows
            elif n.endswith(".txt"):
                with open(p, "rb") as f:
                    whole(p, f.read(), b"\n", killed)
    with open(os.path.join(run_dir, "run-info.json"), "rb") as f:
        info = json.loads(f.read())
    assert info.get("status") in ("running", "complete", "cancelled", "failed"), info
    assert combined is not None, "no combined CSV in " + run_dir
    return combined, info
