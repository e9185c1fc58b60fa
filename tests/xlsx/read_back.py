#!/usr/bin/python3
"""Opens the workbooks that write_sample wrote with openpyxl and checks what a spreadsheet user would see."""
import os
import sys
import zipfile

import openpyxl

FOLDER = "Ergebnisse äö 日本"
LARGE_ROWS = 15000  # write_sample's kLargeRows and kLargeDomains
LARGE_DOMAINS = 40
SHEET_ROWS = 1048576  # what a spreadsheet shows of one sheet
HUGE_ROWS = SHEET_ROWS + 1  # write_sample's kHugeRows


def rows_of(ws):
    return [list(r) for r in ws.iter_rows(values_only=True)]


def check_archive(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()  # every entry inflated and its CRC-32 checked
        assert bad is None, bad


def check_chart(ws, bars):
    """The sheet's bar chart: horizontal bars of the largest ten and "Other", the figures in the chart."""
    assert len(ws._charts) == 1, ws._charts
    chart = ws._charts[0]
    assert chart.tagname == "barChart" and chart.type == "bar", (chart.tagname, chart.type)
    (series,) = chart.series
    labels = [p.v for p in series.cat.strLit.pt]
    values = [float(p.v) for p in series.val.numLit.pt]
    assert list(zip(labels, values)) == [(name, float(n)) for name, n in bars], list(zip(labels, values))


def check_large(folder):
    """Every row of a Results sheet long enough to be compressed in several chunks, in order."""
    path = os.path.join(folder, "large", "email_host_classification.xlsx")
    check_archive(path)
    wb = openpyxl.load_workbook(path, read_only=True)
    got = wb["Results"].iter_rows(values_only=True)
    assert next(got)[0] == "Email"
    count = 0
    for i, row in enumerate(got):
        d = i % LARGE_DOMAINS
        want = (f"user{i}@d{d}.example", f"d{d}.example", f"mx.d{d}.example", f"mx.d{d}.example; mx2.d{d}.example",
                f"Provider {d}", "Popular/Known Provider", "mailbox")
        assert tuple(row) == want, (i, row)
        count += 1
    assert count == LARGE_ROWS, count
    wb.close()
    wb = openpyxl.load_workbook(path)
    per = LARGE_ROWS // LARGE_DOMAINS
    check_chart(wb["Summary"], [(f"Provider {d}", per) for d in range(10)] + [("Other", per * (LARGE_DOMAINS - 10))])
    print("large workbook read back:", count, "rows")


def check_huge(folder):
    """More results than one sheet holds: "Results" is full, "Results 2" has the rest, nothing is lost."""
    path = os.path.join(folder, "huge", "email_host_classification.xlsx")
    wb = openpyxl.load_workbook(path, read_only=True)
    assert wb.sheetnames == ["Results", "Results 2", "Summary", "Classifications"], wb.sheetnames
    i = 0
    for name in ("Results", "Results 2"):
        got = wb[name].iter_rows(values_only=True)
        assert next(got)[0] == "Email", name
        rows = 1
        for row in got:
            assert row[0] == "u%d@x.io" % i, (name, rows, row)
            i += 1
            rows += 1
        assert rows == (SHEET_ROWS if name == "Results" else HUGE_ROWS - SHEET_ROWS + 2), (name, rows)
    assert i == HUGE_ROWS, i
    assert list(wb["Summary"].iter_rows(values_only=True))[1] == ("(empty)", HUGE_ROWS, 100), "summary"
    wb.close()
    print("huge workbook read back:", i, "rows in 2 Results sheets")


def main():
    path = os.path.join(sys.argv[1], FOLDER, "email_host_classification.xlsx")
    check_archive(path)
    wb = openpyxl.load_workbook(path, read_only=False)
    assert wb.sheetnames == ["Results", "Summary", "Classifications"], wb.sheetnames

    res = wb["Results"]
    got = rows_of(res)
    assert got[0] == ["Email", "Domain", "Primary_MX", "All_Resolved_MX", "Detected_Provider", "Classification",
                      "Category"], got[0]
    assert len(got) == 7, len(got)
    assert got[1] == ["anna@gmail.com", "gmail.com", "gmail-smtp-in.l.google.com",
                      "gmail-smtp-in.l.google.com; alt1.gmail-smtp-in.l.google.com", "Gmail",
                      "Popular/Known Provider", "mailbox"], got[1]
    assert got[2][0] == "  spaced@gmail.com  ", repr(got[2][0])
    # An empty text leaves its column empty; the cells after it keep their columns.
    assert res["C5"].value is None and res["G5"].value is None, (res["C5"].value, res["G5"].value)
    assert res["E5"].value == "Private/Custom Domain", res["E5"].value
    assert res["A6"].value == "x&<y>\"z'@bad\ufffd.example", repr(res["A6"].value)
    assert res["B6"].value == "bad\ufffd.example", repr(res["B6"].value)
    assert res["E6"].value == "R&D Mail", repr(res["E6"].value)
    assert got[6][:2] == ["jürgen@bücher.de", "bücher.de"], got[6]
    assert got[6][4] == "Bücher Mail", got[6]

    summ = rows_of(wb["Summary"])
    assert summ[0] == ["Provider", "Count", "Percent"], summ[0]
    assert summ[1] == ["Gmail", 3, 50], summ[1]
    for row in summ[1:]:
        assert isinstance(row[1], int) and isinstance(row[2], (int, float)), row
    assert [r[0] for r in summ[2:]] == ["Private/Custom Domain", "R&D Mail", "Bücher Mail"], summ
    assert all(r[2] == 16.67 for r in summ[2:]), summ

    check_chart(wb["Summary"], [("Gmail", 3), ("Private/Custom Domain", 1), ("R&D Mail", 1), ("Bücher Mail", 1)])

    cls = rows_of(wb["Classifications"])
    assert cls == [["Classification", "Count"], ["Popular/Known Provider", 5], ["Private/Custom Domain", 1]], cls
    print("workbook read back:", sum(len(rows_of(ws)) for ws in wb.worksheets), "rows in 3 sheets")
    check_large(sys.argv[1])
    check_huge(sys.argv[1])


if __name__ == "__main__":
    main()
