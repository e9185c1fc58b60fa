#!/usr/bin/python3
"""Opens the workbook that write_sample wrote with openpyxl and checks what a spreadsheet user would see."""
import os
import sys

import openpyxl

FOLDER = "Ergebnisse äö 日本"


def rows_of(ws):
    return [list(r) for r in ws.iter_rows(values_only=True)]


def main():
    path = os.path.join(sys.argv[1], FOLDER, "email_host_classification.xlsx")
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

    cls = rows_of(wb["Classifications"])
    assert cls == [["Classification", "Count"], ["Popular/Known Provider", 5], ["Private/Custom Domain", 1]], cls
    print("workbook read back:", sum(len(rows_of(ws)) for ws in wb.worksheets), "rows in 3 sheets")


if __name__ == "__main__":
    main()
