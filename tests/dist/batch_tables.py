#!/usr/bin/env python3
"""Two runs of tarvelin-batch on one record, compared as the same computation:
every file byte for byte, except what differs from run to run by design,
run.json's start time and the record's absolute path (run.json and
summary.csv name the record by it, and two runs sit in two folders).

    batch_tables.py DIR_A DIR_B

Another platform's build is compared with a tolerance instead (same()'s
`tolerance`): its C library's exp, cos and pow may differ from glibc's in the
last bits, which the classic files' five digits never show but the tables'
exact numbers do.
"""
import csv
import io
import json
import math
import os
import sys


def without_run_details(name, data):
    """A result file's content without the run's own details: run.json as a
    document, summary.csv as rows without the record column, other files as
    bytes."""
    base = os.path.basename(name)
    if base == "run.json":
        document = json.loads(data)
        del document["started_utc"]
        del document["record"]["path"]
        return document
    if base in ("summary.csv", "spectrum.csv"):
        rows = list(csv.reader(io.StringIO(data.decode("utf-8", "replace"), newline="")))
        return [row[1:] for row in rows] if base == "summary.csv" else rows
    return data


def close(a, b, tolerance):
    """Equal, or for numbers (and number texts) within a relative tolerance."""
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(close(x, y, tolerance) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(close(a[k], b[k], tolerance) for k in a)
    if a == b or tolerance == 0.0:
        return a == b
    try:
        x, y = float(a), float(b)
    except (TypeError, ValueError):
        return False
    return math.isclose(x, y, rel_tol=tolerance, abs_tol=0.0)


def same(name, a, b, tolerance=0.0):
    return close(without_run_details(name, a), without_run_details(name, b), tolerance)


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def main():
    a, b = files_under(sys.argv[1]), files_under(sys.argv[2])
    if sorted(a) != sorted(b):
        sys.exit("files differ: %s against %s" % (sorted(a), sorted(b)))
    differing = [n for n in sorted(a) if not same(n, a[n], b[n])]
    if differing:
        sys.exit("differ: " + ", ".join(differing))


if __name__ == "__main__":
    main()
