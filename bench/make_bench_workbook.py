#!/usr/bin/python3
"""Writes the benchmark workbook with openpyxl's write-only mode: a header row and ROWS address rows.

Usage: make_bench_workbook.py OUT.xlsx ROWS
"""

import sys

import openpyxl


def main():
    out, rows = sys.argv[1], int(sys.argv[2])
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Leads")
    ws.append(["ID", "Name", "Email", "Company", "Score", "Opted in"])
    for i in range(rows):
        ws.append([i, "Person %d" % i, "person.%d@example-%d.com" % (i, i % 997),
                   "Company %d Ltd" % (i % 5000), (i * 7919) % 1000 / 10, i % 3 == 0])
    wb.save(out)


if __name__ == "__main__":
    main()
