#!/usr/bin/python3
"""Reads one column of a workbook with openpyxl's read-only mode, the way a script would take the
address column, and prints "<seconds> <entries>".

Usage: openpyxl_read_column.py BOOK.xlsx COLUMN_NUMBER
"""

import sys
import time

import openpyxl


def main():
    path, col = sys.argv[1], int(sys.argv[2])
    start = time.perf_counter()
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    taken = []
    for (value,) in ws.iter_rows(min_row=2, min_col=col, max_col=col, values_only=True):
        if value is not None:
            text = str(value).strip()
            if text:
                taken.append(text)
    wb.close()
    print("%.3f %d" % (time.perf_counter() - start, len(taken)))


if __name__ == "__main__":
    main()
