#!/usr/bin/env python3
"""tarvelin-batch's tables read as a user's own script reads them: spectrum.csv,
run.json and summary.csv through Python's csv and json modules, held against
the classic files of the same run. Each test runs the built program in a
fresh temporary folder on real records.

    tables_test.py TARVELIN_BATCH EXAMPLES_DIR
"""
import csv
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_workspace  # noqa: E402

BATCH = ""
EXAMPLES = ""

SPECTRUM_COLUMNS = ["fn_hz", "pos_g", "neg_g", "abs_g", "t_pos_s", "t_neg_s", "fatigue"]
SUMMARY_COLUMNS = ["record", "channel", "status", "message", "samples", "sample_rate_hz", "duration_s",
                   "frequencies", "peak_pos_g", "peak_pos_fn_hz", "peak_neg_g", "peak_neg_fn_hz",
                   "requirement", "worst_low_margin_db", "worst_high_margin_db", "verdict", "checked_from_hz",
                   "checked_to_hz", "unit", "quality"]


def example(name):
    return os.path.join(EXAMPLES, name + ".txt")


def classic(value, form="%.4e"):
    """value as the classic files write it: C's format with a three-digit
    exponent."""
    text = form % value
    if "e" not in text:
        return text
    mantissa, exponent = text.split("e")
    return "%se%s%03d" % (mantissa, exponent[0], abs(int(exponent)))


def rows_of(path, width):
    """The rows of a classic file: its lines of `width` numbers, as text."""
    with open(path) as f:
        return [line.split() for line in f if len(line.split()) == width and line.split()[0][0].isdigit()]


def read_spectrum(folder):
    with open(os.path.join(folder, "spectrum.csv"), newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        # An empty field (a requirement's columns outside its range) is None.
        return header, [[float(v) if v else None for v in row] for row in reader]


def read_json(folder):
    with open(os.path.join(folder, "run.json")) as f:
        return json.load(f)


def read_summary(out):
    with open(os.path.join(out, "summary.csv"), newline="") as f:
        reader = csv.DictReader(f)
        return reader.fieldnames, list(reader)


class Workspace(batch_workspace.BatchWorkspace):
    prefix = "tables_test."


class TablesAgainstClassicFiles(Workspace):
    """Every value of spectrum.csv, rounded as the classic files round, is
    their number; run.json says what the run was, exactly."""

    CASES = [
        # record, options, damping ratio, Q, b, algorithm, grid, resample rate
        ("half_sine", [], 0.05, 10.0, 6.4, "smallwood", "octave", None),
        ("sawtooth", ["--q=10", "--b=4", "--algorithm=kelly-richman", "--bandwidth=20"],
         1 / 20, 10.0, 4.0, "kelly-richman", "bandwidth", None),
        ("pyroshock", ["--q=12.5", "--b=5.5", "--start=100"], 1 / 25, 12.5, 5.5, "smallwood", "octave", None),
        ("uneven", ["--resample=20000", "--b=5", "--damping=0.02"], 0.02, 1 / 0.04, 5.0, "smallwood", "octave",
         20000.0),
    ]

    def test_each_example(self):
        version = self.run_batch("--version").stdout.split()[1]
        for name, options, damping, q, b, algorithm, grid, rate in self.CASES:
            with self.subTest(record=name):
                args = [*options, "-o", "out", example(name)]
                self.run_batch(*args)
                folder = self.path("out", name)
                header, rows = read_spectrum(folder)
                self.assertEqual(header, SPECTRUM_COLUMNS)
                self.check_against_classic(folder, rows)
                document = read_json(folder)
                self.check_run(document, args, version, name)
                self.check_record(document["record"], name, folder)
                self.assertEqual(document["settings"], {
                    "algorithm": algorithm, "damping_ratio": damping, "q": q, "b": b, "grid": grid,
                    "octave_fraction": 12 if grid == "octave" else None,
                    "bandwidth_hz": 20.0 if grid == "bandwidth" else None,
                    "start_hz": rows[0][0], "stop_hz": None, "frequencies": len(rows), "frequencies_file": None,
                    "resample_rate_hz": rate, "units": "g", "remove_offset": None})
                self.check_peaks(document["results"], rows)

    def check_against_classic(self, folder, rows):
        files = os.listdir(folder)
        fatigue = [f for f in files if f.startswith("time_history_fatigue_")]
        report = rows_of(os.path.join(folder, "srs.out"), 5)
        peaks = rows_of(os.path.join(folder, "srs.txt"), 2)
        signed = rows_of(os.path.join(folder, "srs2.txt"), 3)
        sums = rows_of(os.path.join(folder, fatigue[0]), 2)
        self.assertEqual(len(rows), len(report))
        for row, r, p, s, f in zip(rows, report, peaks, signed, sums):
            fn, pos, neg, peak, t_pos, t_neg, fatigue_sum = row
            self.assertEqual([classic(v) for v in (fn, pos, neg, t_pos, t_neg)], r)
            self.assertEqual([classic(fn), classic(peak)], p)
            self.assertEqual([classic(fn), classic(pos), classic(abs(neg))], s)
            self.assertEqual([classic(fn), classic(fatigue_sum)], f)
            self.assertEqual(peak, max(pos, abs(neg)))

    def check_run(self, document, args, version, name):
        self.assertEqual(list(document), ["program", "version", "command_line", "started_utc", "title", "record",
                                          "settings", "results", "requirement", "quality", "half_sine",
                                          "warnings"])
        self.assertEqual(document["quality"]["raised"], [])
        self.assertIsNone(document["half_sine"])
        self.assertIsNone(document["title"])
        self.assertIsNone(document["requirement"])
        self.assertEqual(document["program"], "tarvelin-batch")
        self.assertEqual(document["version"], version)
        self.assertEqual(document["command_line"], args)
        self.assertRegex(document["started_utc"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        if name == "uneven":  # resampled: the gaps it bridged
            self.assertEqual(document["warnings"][0], "a gap of 0.000149619 s at 6.86537e-005 s, which resampling "
                                                      "bridges with a straight line")
            self.assertRegex(document["warnings"][-1], r"^\d+ more gaps like these$")
        else:
            self.assertEqual(document["warnings"], [])

    def check_record(self, record, name, folder):
        path = example(name)
        with open(path, "rb") as f:
            data = f.read()
        with open(os.path.join(folder, "srs.out")) as f:
            report = f.read()
        self.assertEqual(record["path"], os.path.abspath(path))
        self.assertEqual(record["size_bytes"], len(data))
        self.assertEqual(record["sha256"], hashlib.sha256(data).hexdigest())
        self.assertIsNone(record["channel"])
        self.assertEqual(record["unit"], "g")
        # The report's own figures, in its own format.
        self.assertIn(" total samples= %d " % record["samples"], report)
        self.assertIn(" duration= %f sec" % record["duration_s"], report)
        self.assertIn(" primary start time= %f sec" % record["first_time_s"], report)
        self.assertIn(" primary end time  = %f sec" % record["last_time_s"], report)
        self.assertIn(" sr=%14s samples/sec" % classic(record["sample_rate_hz"], "%.5g"), report)

    def check_peaks(self, results, rows):
        top = max(rows, key=lambda row: row[1])
        bottom = min(rows, key=lambda row: row[2])
        self.assertEqual(results, {"peak_pos_g": top[1], "peak_pos_fn_hz": top[0],
                                   "peak_neg_g": bottom[2], "peak_neg_fn_hz": bottom[0]})


class DigestOfTheBytesRead(Workspace):
    def test_pipe_with_text_after_the_data(self):
        """A record read from a pipe, with a comment after its samples: the
        digest and size cover every byte sent, read once."""
        with open(example("half_sine"), "rb") as f:
            data = f.read() + b"\n# end of record\n" + (b"#" + b"x" * 99 + b"\n") * (3 << 14)
        fifo = self.path("piped.txt")
        os.mkfifo(fifo)
        writer = threading.Thread(target=lambda: open(fifo, "wb").write(data))
        writer.start()
        self.run_batch("-o", "out", "piped.txt")
        writer.join()
        record = read_json(self.path("out", "piped"))["record"]
        self.assertEqual(record["size_bytes"], len(data))
        self.assertEqual(record["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(record["samples"], 1001)


class CampaignSummary(Workspace):
    def expect_ok_row(self, row, folder):
        document = read_json(folder)
        record, results = document["record"], document["results"]
        self.assertEqual(row["record"], record["path"])
        self.assertEqual(row["status"], "ok")
        self.assertEqual(row["message"], "")
        self.assertEqual(int(row["samples"]), record["samples"])
        self.assertEqual(int(row["frequencies"]), document["settings"]["frequencies"])
        for column, value in [("sample_rate_hz", record["sample_rate_hz"]), ("duration_s", record["duration_s"]),
                              ("peak_pos_g", results["peak_pos_g"]), ("peak_pos_fn_hz", results["peak_pos_fn_hz"]),
                              ("peak_neg_g", results["peak_neg_g"]), ("peak_neg_fn_hz", results["peak_neg_fn_hz"])]:
            self.assertEqual(float(row[column]), value, column)

    def test_mixed_batch_has_a_row_per_record_in_the_order_given(self):
        shutil.copy(example("half_sine"), self.path("b, \"quoted\".txt"))
        records = [example("sawtooth"), example("uneven"), "missing.txt", "b, \"quoted\".txt"]
        run = self.run_batch("-o", "out", *records, expect=1)
        header, rows = read_summary(self.path("out"))
        self.assertEqual(header, SUMMARY_COLUMNS)
        self.assertEqual([row["record"] for row in rows], [os.path.abspath(self.path(r)) for r in records])
        self.assertEqual([row["status"] for row in rows], ["ok", "failed", "failed", "ok"])
        errors = run.stderr.splitlines()
        for row, record, line in zip(rows[1:3], records[1:3], errors):
            self.assertEqual("tarvelin-batch: " + row["message"], line)
            self.assertEqual([row[c] for c in SUMMARY_COLUMNS[4:]], [""] * len(SUMMARY_COLUMNS[4:]))
        self.expect_ok_row(rows[0], self.path("out", "sawtooth"))
        self.expect_ok_row(rows[3], self.path("out", "b, \"quoted\""))

    def test_two_runs_then_summarize(self):
        self.run_batch("-o", "out", example("sawtooth"))
        self.run_batch("-o", "out", example("half_sine"))
        # The second run's summary: its own record first, then the earlier.
        _, rows = read_summary(self.path("out"))
        self.assertEqual([r["record"] for r in rows], [example("half_sine"), example("sawtooth")])
        # A record of several channels, one folder each, and a folder whose
        # run.json is damaged.
        document = read_json(self.path("out", "half_sine"))
        for channel in ["x", "y"]:
            os.makedirs(self.path("out", "triax", channel))
            document["record"]["channel"] = channel
            with open(self.path("out", "triax", channel, "run.json"), "w") as f:
                json.dump(document, f)
        os.makedirs(self.path("out", "broken"))
        with open(self.path("out", "broken", "run.json"), "w") as f:
            f.write("{\"record\": ")
        os.remove(self.path("out", "summary.csv"))

        run = self.run_batch("--summarize", "-o", "out")
        self.assertEqual(run.stdout + run.stderr, "")
        _, rows = read_summary(self.path("out"))
        self.assertEqual([(r["record"], r["channel"], r["status"]) for r in rows], [
            (self.path("out", "broken"), "", "failed"),
            (example("half_sine"), "", "ok"),
            (example("sawtooth"), "", "ok"),
            (example("half_sine"), "x", "ok"),
            (example("half_sine"), "y", "ok")])
        self.assertIn(os.path.join("out", "broken", "run.json") + ": not a run.json", rows[0]["message"])
        self.expect_ok_row(rows[2], self.path("out", "sawtooth"))
        self.assertEqual([n for n in os.listdir(self.path("out")) if n.startswith(".")], [])

    def test_summarize_needs_a_folder(self):
        run = self.run_batch("--summarize", "-o", "nowhere", expect=1)
        self.assertRegex(run.stderr, r"^tarvelin-batch: cannot write nowhere/summary.csv: ")

    def test_jobs_at_once_into_one_folder(self):
        """As a job array runs them: records started together, each its own
        process, all into one folder; then --summarize."""
        names = ["r%d" % i for i in range(4)]
        for name in names:
            shutil.copy(example("half_sine"), self.path(name + ".txt"))
        jobs = [subprocess.Popen([BATCH, "--quiet", "-j", "1", "-o", "out", name + ".txt"], cwd=self.dir,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) for name in names]
        for job in jobs:
            out, err = job.communicate(timeout=300)
            self.assertEqual((job.returncode, out, err), (0, b"", b""))
        _, rows = read_summary(self.path("out"))  # whichever finished last: complete, whatever it holds
        self.assertTrue(rows)
        self.run_batch("--summarize", "-o", "out")
        _, rows = read_summary(self.path("out"))
        self.assertEqual([r["record"] for r in rows], [self.path(n + ".txt") for n in names])
        for name in names:
            self.expect_ok_row(rows[names.index(name)], self.path("out", name))
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(names + ["summary.csv"]))


    def write_channels(self, name, channels):
        """A record of a 200 Hz tone in each named channel, 10 kHz sampled."""
        with open(self.path(name), "w") as f:
            f.write(",".join(["time"] + channels) + "\n")
            for i in range(400):
                t = i * 1e-4
                f.write(",".join(["%.4f" % t] + ["%.5f" % ((k + 1) * math.sin(2 * math.pi * 200 * t))
                                                 for k in range(len(channels))]) + "\n")

    def test_split_runs_give_the_summary_of_one_run(self):
        """The same records in one command, or one a job followed by
        --summarize: the same summary.csv, failures and records that never
        succeeded included."""
        shutil.copy(example("half_sine"), self.path("a.txt"))
        self.write_channels("b.csv", ["ax", "ay"])
        with open(self.path("c.txt"), "w") as f:
            f.write("0 1\n")  # one sample: never succeeds
        shutil.copy(example("uneven"), self.path("d.txt"))  # uneven: fails unresampled
        with open(self.path("req.txt"), "w") as f:
            f.write("10 100\n10000 100\n")
        records = ["a.txt", "b.csv", "c.txt", "d.txt", "missing.txt"]
        options = ["--quiet", "--requirement=req.txt", "--tolerance=-90,90", "--start=100"]
        self.run_batch(*options, "-o", "one", *records, expect=1)
        for record in records:
            self.run_batch(*options, "-o", "split", record, expect=1 if record in ["c.txt", "d.txt",
                                                                             "missing.txt"] else 3)
        os.remove(self.path("split", "summary.csv"))
        self.run_batch("--summarize", "-o", "split")
        with open(self.path("one", "summary.csv")) as one, open(self.path("split", "summary.csv")) as split:
            self.assertEqual(one.read(), split.read())
        _, rows = read_summary(self.path("split"))
        self.assertEqual([(r["record"], r["channel"], r["status"], r["verdict"]) for r in rows], [
            (self.path("a.txt"), "", "ok", "incomplete"), (self.path("b.csv"), "ax", "ok", "incomplete"),
            (self.path("b.csv"), "ay", "ok", "incomplete"), (self.path("c.txt"), "", "failed", ""),
            (self.path("d.txt"), "", "failed", ""), (self.path("missing.txt"), "", "failed", "")])
        self.assertEqual(rows[3]["message"], "c.txt:1: only one sample; a record needs two")
        # A later success takes the failure record away.
        shutil.copy(example("half_sine"), self.path("c.txt"))
        self.run_batch("-o", "split", "c.txt")
        self.assertFalse(os.path.exists(self.path("split", "c", "failed.json")))
        self.run_batch("--summarize", "-o", "split")
        _, rows = read_summary(self.path("split"))
        self.assertEqual([r["status"] for r in rows], ["ok", "ok", "ok", "ok", "failed", "failed"])

    def test_channels_of_an_earlier_run_are_not_current(self):
        """A record run again with fewer channels, or as one channel, or as
        several after one: only the latest run's channels are listed, in its
        own summary and in a rebuilt one."""
        steps = [(["ax", "ay", "az"], ["ax", "ay", "az"]), (["ax", "ay"], ["ax", "ay"]), (["a"], [""]),
                 (["ay", "az"], ["ay", "az"])]
        for channels, listed in steps:
            with self.subTest(channels=channels):
                self.write_channels("r.csv", channels)
                self.run_batch("--quiet", "-o", "out", "r.csv")
                _, rows = read_summary(self.path("out"))
                self.assertEqual([r["channel"] for r in rows], listed)
                self.run_batch("--summarize", "-o", "out")
                _, rows = read_summary(self.path("out"))
                self.assertEqual([r["channel"] for r in rows], listed)
                self.assertEqual({r["status"] for r in rows}, {"ok"})

    def test_a_campaign_of_units_and_dead_channels(self):
        """Records in G and in m/s^2, told apart by their headers or by
        --units for a column name, in one run: each channel's unit in its
        run.json, its summary row and the report, and the same spectrum in
        G whatever unit it was written in (to the last digits the division
        may round). A channel dead from the middle on fails alone, in this
        run's summary and in a rebuilt one."""
        def write(name, header, scale, dead=None):
            with open(self.path(name), "w") as f:
                f.write(header + "\n")
                for i in range(400):
                    t = i * 1e-4
                    # Two whole cycles amid quiet, which no quality check minds.
                    a = math.sin(2 * math.pi * 200 * t) if 100 <= i < 200 else 0.0
                    f.write("%.4f,%r,%s\n" % (t, a * scale, "NaN" if dead and i >= dead else repr(a)))
        write("in_g.csv", "time,ax,ay", 1.0)
        write("header.csv", "\"time, s\",\"ax [m/s^2]\",ay (g)", 9.80665)
        write("named.csv", "time,ax,ay", 9.80665, dead=200)
        done = self.run_batch("--quiet", "--report", "--units=ax:m/s2", "-o", "out", "in_g.csv", "header.csv",
                              "named.csv", expect=1)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "tarvelin-batch: named.csv:202: channel 'ay': 'NaN' is not a number "
                         "(column 3)\n")
        for rebuilt in (False, True):
            if rebuilt:
                self.run_batch("--summarize", "-o", "out")
            _, rows = read_summary(self.path("out"))
            want = [("in_g.csv", "ax", "ok", "m/s2"), ("in_g.csv", "ay", "ok", "g"),
                    ("header.csv", "ax", "ok", "m/s2"), ("header.csv", "ay", "ok", "g"),
                    ("named.csv", "ax", "ok", "m/s2"), ("named.csv", "ay", "failed", "")]
            # Rebuilt, the folders come by name.
            self.assertEqual([(os.path.basename(r["record"]), r["channel"], r["status"], r["unit"]) for r in rows],
                             sorted(want) if rebuilt else want)
        with open(self.path("out", "header", "ax", "run.json")) as f:
            self.assertEqual(json.load(f)["record"]["unit"], "m/s2")
        in_g = self.path("out", "in_g", "ay")
        for folder in (self.path("out", "header", "ax"), self.path("out", "named", "ax")):
            for got, want in zip(read_spectrum(folder)[1], read_spectrum(in_g)[1]):
                for g, w in zip(got[1:4], want[1:4]):
                    self.assertAlmostEqual(g, w, delta=1e-12 * abs(w) + 1e-300)
        with open(self.path("out", "report.html"), encoding="utf-8") as f:
            self.assertIn("m/s2", f.read())


class RelativeSpectraColumns(Workspace):
    def test_columns_after_the_acceleration_in_a_fixed_order(self):
        """Each relative spectrum chosen adds its four columns after the
        acceleration's, pvss, reldisp, relvel whatever the order asked; the
        acceleration's columns are those of a run without them, and the
        pseudo-velocity is wn times the relative displacement."""
        self.run_batch("-o", "alone", example("half_sine"))
        self.run_batch("--spectra=relvel,reldisp,pvss", "-o", "all", example("half_sine"))
        self.run_batch("--spectra=reldisp", "-o", "one", example("half_sine"))
        header, rows = read_spectrum(self.path("all", "half_sine"))
        relative = {name: ["%s_pos_%s" % (name, unit), "%s_neg_%s" % (name, unit), "t_%s_pos_s" % name,
                           "t_%s_neg_s" % name] for name, unit in [("pvss", "m_s"), ("reldisp", "m"), ("relvel", "m_s")]}
        self.assertEqual(header, SPECTRUM_COLUMNS + relative["pvss"] + relative["reldisp"] + relative["relvel"])
        self.assertEqual(read_spectrum(self.path("one", "half_sine"))[0], SPECTRUM_COLUMNS + relative["reldisp"])
        alone = read_spectrum(self.path("alone", "half_sine"))[1]
        self.assertEqual([row[:7] for row in rows], alone)
        for row in rows:
            fn, pvss, reldisp, relvel = row[0], row[7:11], row[11:15], row[15:19]
            wn = 2 * math.pi * fn
            self.assertTrue(math.isclose(pvss[0], wn * reldisp[0], rel_tol=1e-14), (fn, pvss, reldisp))
            self.assertTrue(math.isclose(pvss[1], wn * reldisp[1], rel_tol=1e-14), (fn, pvss, reldisp))
            self.assertEqual(pvss[2:], reldisp[2:])  # the same instants
            self.assertTrue(reldisp[0] >= 0 >= reldisp[1] and relvel[0] >= 0 >= relvel[1])


class RequirementChecks(Workspace):
    """Each spectrum held against a requirement: its level and margin in
    spectrum.csv within the requirement's range, the worst margins and the
    verdict in run.json and summary.csv and on the summary line, and exit
    status 3 when a record fails its requirement."""

    def spectrum_of(self, record):
        self.run_batch("-o", "plain", example(record))
        header, rows = read_spectrum(self.path("plain", record))
        return {row[0]: row[3] for row in rows}  # fn -> abs_g

    def write_requirement(self, name, points):
        with open(self.path(name), "w") as f:
            f.write("# frequency_hz level_g\n" + "".join("%r %r\n" % p for p in points))
        return name

    def test_verdicts(self):
        absolute = self.spectrum_of("half_sine")
        grid = sorted(absolute)
        low, high = grid[10], grid[60]
        # A flat requirement at the spectrum's own level at `low`: margins
        # run from the spectrum's dips to its peak, relative to that level.
        level = absolute[low]
        margins = [20 * math.log10(absolute[f] / level) for f in grid if low <= f <= high]
        cases = [
            # name, points, tolerance, verdict, status
            ("wide", [(low, level), (high, level)], "-40,+40", "pass", 0),
            ("above", [(low, level), (high, level)], "-40,+%r" % (max(margins) / 2), "fail", 3),
            ("below", [(low, level * 4), (high, level * 4)], "-1,+40", "fail", 3),
            # Ending between grid frequencies and beyond the grid's end: the
            # part beyond was never checked.
            ("sloped", [(low * 0.99, level / 2), (grid[-1] * 3, level * 10)], "-60,+60", "incomplete", 3),
            ("beyond", [(grid[-1] * 2, 1.0), (grid[-1] * 4, 2.0)], "-3,+6", "fail", 3),
            # Within half the grid's spacing of each end, the grid covers it.
            ("within_half_a_step", [(grid[0] - 0.45 * (grid[1] - grid[0]), level),
                                    (grid[-1] + 0.45 * (grid[-1] - grid[-2]), level)], "-90,+90", "pass", 0),
            ("short_at_the_low_end", [(grid[0] - 0.55 * (grid[1] - grid[0]), level), (high, level)], "-90,+90",
             "incomplete", 3),
            # A margin out of the band fails whatever was left unchecked.
            ("fail_wins", [(low, level * 4), (grid[-1] * 3, level * 4)], "-1,+40", "fail", 3),
        ]
        for name, points, tolerance, verdict, status in cases:
            with self.subTest(name):
                requirement = self.write_requirement(name + ".txt", points)
                run = self.run_batch("--requirement=" + requirement, "--tolerance=" + tolerance, "-o", name,
                                     example("half_sine"), expect=status)
                folder = self.path(name, "half_sine")
                header, rows = read_spectrum(folder)
                self.assertEqual(header[-2:], ["requirement_g", "margin_db"])
                inside = [row for row in rows if points[0][0] <= row[0] <= points[-1][0]]
                for row in rows:
                    self.assertEqual(row[-2] is None, row not in inside, row[0])
                for row in inside:
                    self.assertTrue(math.isclose(row[-1], 20 * math.log10(row[3] / row[-2]), rel_tol=1e-12,
                                                 abs_tol=1e-12))
                    # Straight on log-log axes between the breakpoints.
                    (f0, l0), (f1, l1) = points[0], points[1]
                    expected = math.exp(math.log(l0) + math.log(row[0] / f0) * math.log(l1 / l0) / math.log(f1 / f0))
                    self.assertTrue(math.isclose(row[-2], expected, rel_tol=1e-13))
                document = read_json(folder)["requirement"]
                margins_in = [row[-1] for row in inside]
                self.assertEqual(document["file"], self.path(requirement))
                self.assertEqual(document["points"], [list(p) for p in points])
                self.assertEqual(document["verdict"], verdict)
                self.assertEqual(document["worst_low_margin_db"], min(margins_in) if inside else None)
                self.assertEqual(document["worst_high_margin_db"], max(margins_in) if inside else None)
                _, summary = read_summary(self.path(name))
                margin = lambda text: float(text) if text else None
                self.assertEqual([summary[0]["requirement"], margin(summary[0]["worst_low_margin_db"]),
                                  margin(summary[0]["worst_high_margin_db"]), summary[0]["verdict"]],
                                 [self.path(requirement), document["worst_low_margin_db"],
                                  document["worst_high_margin_db"], verdict])
                self.assertIn(", requirement %s (" % verdict, run.stdout)
                # What was checked, against what was asked.
                checked = (inside[0][0], inside[-1][0]) if inside else (None, None)
                self.assertEqual((document["checked_from_hz"], document["checked_to_hz"]), checked)
                self.assertEqual((margin(summary[0]["checked_from_hz"]), margin(summary[0]["checked_to_hz"])), checked)
                covered = grid[0] - (grid[1] - grid[0]) / 2 <= points[0][0] and \
                    points[-1][0] <= grid[-1] + (grid[-1] - grid[-2]) / 2
                if verdict == "incomplete":
                    self.assertIn(", requirement incomplete (checked %g-%g Hz of %g-%g Hz)"
                                  % (checked + (points[0][0], points[-1][0])), run.stdout)
                if covered:
                    self.assertEqual(read_json(folder)["warnings"], [])
                else:
                    warning = ("the grid covers only %g-%g Hz of the requirement's %g-%g Hz"
                               % (checked + (points[0][0], points[-1][0])) if inside else
                               "the grid covers none of the requirement's %g-%g Hz" % (points[0][0], points[-1][0]))
                    self.assertEqual(read_json(folder)["warnings"], [warning])
                    self.assertEqual(summary[0]["message"], warning)
                    self.assertIn("tarvelin-batch: %s: warning: %s\n" % (example("half_sine"), warning), run.stderr)
                # Each failure on the side it was made to fail on alone.
                if inside:
                    band = [float(t) for t in tolerance.split(",")]
                    self.assertEqual((min(margins_in) < band[0], max(margins_in) > band[1]),
                                     {"below": (True, False), "above": (False, True), "fail_wins": (True, False)}
                                     .get(name, (False, False)))

    def test_a_failed_record_wins_over_a_failed_requirement(self):
        requirement = self.write_requirement("req.txt", [(10, 1e6), (1000, 1e6)])
        run = self.run_batch("--requirement=" + requirement, "-o", "out", example("half_sine"), "missing.txt",
                             expect=1)
        self.assertIn("requirement fail", run.stdout)

    def test_summarize_keeps_the_verdicts(self):
        requirement = self.write_requirement("req.txt", [(10, 1e6), (1000, 1e6)])
        self.run_batch("--requirement=" + requirement, "-o", "out", example("half_sine"), expect=3)
        self.run_batch("-o", "out", example("sawtooth"))
        self.run_batch("--summarize", "-o", "out")
        _, rows = read_summary(self.path("out"))
        self.assertEqual([(r["record"], r["verdict"]) for r in rows],
                         [(example("half_sine"), "fail"), (example("sawtooth"), "")])


class GridOptions(Workspace):
    def frequencies(self, *options, record="half_sine"):
        out = "out%d" % len(os.listdir(self.dir))
        run = self.run_batch(*options, "-o", out, example(record))
        folder = self.path(out, record)
        return [row[0] for row in read_spectrum(folder)[1]], read_json(folder), run.stdout

    def test_octave_fractions(self):
        full, _, _ = self.frequencies()
        for option, fraction in [("--octave", 12), ("--octave=12", 12), ("--octave=3", 3), ("--octave=1", 1),
                                 ("--octave=48", 48)]:
            with self.subTest(option=option):
                fns, document, _ = self.frequencies(option)
                step = 1.0 / fraction
                self.assertEqual(fns[:-1], [2.0 ** (k * step) * 10 for k in range(len(fns) - 1)])
                self.assertLessEqual(fns[-2], 20000 / 8)
                self.assertGreater(fns[-1], 20000 / 8)
                self.assertEqual(document["settings"]["octave_fraction"], fraction)
                if fraction == 12:
                    self.assertEqual(fns, full)

    def test_stop(self):
        full, _, _ = self.frequencies("--bandwidth=7")
        self.assertEqual(full[-1], 2502)  # 10 + 7k: the first above 2500
        for stop in ["24", "100", "101", "2501", "2502"]:
            with self.subTest(stop=stop):
                fns, document, line = self.frequencies("--bandwidth=7", "--stop=" + stop)
                self.assertEqual(fns, [f for f in full if f <= float(stop)])
                self.assertEqual(document["settings"]["stop_hz"], float(stop))
                self.assertNotIn("warning", line)

    def test_stop_beyond_an_eighth(self):
        """A stop past the classic end takes the grid on, up to half the
        sample rate, with the error expected at its top on record."""
        full, _, _ = self.frequencies("--bandwidth=7")
        for stop, top, points, low in [("2502.5", 2502, "7.99", "12"), ("6000", 5995, "3.34", "56.6"),
                                       ("10000", 9999, "2", "100")]:
            with self.subTest(stop=stop):
                fns, document, line = self.frequencies("--bandwidth=7", "--stop=" + stop)
                self.assertEqual(fns, [10 + 7 * k for k in range(len(fns))])
                self.assertEqual(fns[:len(full)], full)
                self.assertEqual(fns[-1], top)
                sparse = ("the grid reaches %g Hz, above an eighth of the sample rate (20000 samples/s): %s "
                          "samples per cycle there, so its absolute spectrum may read up to %s %% low"
                          % (top, points, low))
                warnings = [] if top == full[-1] else [sparse]
                self.assertEqual(document["warnings"], warnings)
                self.assertEqual(line.endswith("; warning: " + sparse + "\n"), bool(warnings), line)
                self.assertNotIn("points_per_cycle", document["settings"])
        fns, document, line = self.frequencies("--bandwidth=7", "--stop=12000")
        self.assertEqual(fns[-1], 9999)
        self.assertEqual(document["warnings"][0], "--stop=12000 is beyond this record's grid, which ends at "
                                                  "9999 Hz (its last frequency not above half the sample rate, "
                                                  "10000 Hz)")

    def test_points_per_cycle(self):
        """Upsampled for the grid's top frequency, with the factor and the
        rate on record; below an eighth of the rate the spectrum barely
        moves."""
        self.run_batch("--stop=9000", "-o", "plain", example("half_sine"))
        run = self.run_batch("--stop=9000", "--points-per-cycle=12", "-o", "up", example("half_sine"))
        _, plain = read_spectrum(self.path("plain", "half_sine"))
        _, rows = read_spectrum(self.path("up", "half_sine"))
        document = read_json(self.path("up", "half_sine"))
        self.assertEqual([row[0] for row in rows], [row[0] for row in plain])
        settings = document["settings"]
        # 8610.78 Hz at 12 samples per cycle of 20 kHz: ceil(5.17) = 6.
        self.assertEqual((settings["points_per_cycle"], settings["upsampling_factor"],
                          settings["upsampled_rate_hz"]), (12.0, 6, 120000.0))
        self.assertEqual(document["record"]["sample_rate_hz"], 120000.0)
        warning = ("the grid reaches 8610.78 Hz, above an eighth of the sample rate (20000 samples/s): 13.9 "
                   "samples per cycle there after upsampling, so its absolute spectrum may read up to 4.17 % low")
        self.assertEqual(document["warnings"], [warning])
        self.assertTrue(run.stdout.endswith("; warning: " + warning + "\n"), run.stdout)
        for row, before in zip(rows, plain):
            if row[0] < 20000 / 8:
                self.assertAlmostEqual(row[3] / before[3], 1, delta=0.005, msg=row[0])
        run = self.run_batch("--points-per-cycle=1", example("half_sine"), expect=2)
        self.assertIn("--points-per-cycle: '1' is out of range (2 <= N <= 100)", run.stderr)

    def test_list(self):
        with open(self.path("grid.txt"), "w") as f:
            f.write("# fixture frequencies\n12.5\n\n  100 # a comment\n1.5e3\r\n4999.5\n")
        fns, document, line = self.frequencies("--frequencies=grid.txt")
        self.assertEqual(fns, [12.5, 100, 1500, 4999.5])
        self.assertEqual((document["settings"]["grid"], document["settings"]["frequencies_file"]),
                         ("list", "grid.txt"))
        self.assertNotIn("warning", line)
        # Within the parse's rules, outside this record's: a quarter of 20 kHz.
        with open(self.path("high.txt"), "w") as f:
            f.write("100\n# comment\n5000\n")
        run = self.run_batch("--frequencies=high.txt", example("half_sine"), expect=1)
        self.assertEqual(run.stderr, "tarvelin-batch: %s: high.txt:3: 5000 Hz is not below 5000 Hz, a quarter "
                                     "of the sample rate\n" % example("half_sine"))

    def test_small_grids_warn(self):
        for options, count in [(["--start=4900"], 2), (["--start=100", "--stop=100"], 1)]:
            with self.subTest(options=options):
                fns, document, line = self.frequencies(*options)
                self.assertEqual(len(fns), count)
                warning = "the grid has only %d frequenc%s" % (count, "y" if count == 1 else "ies")
                self.assertTrue(line.endswith("; warning: " + warning + "\n"), line)
                self.assertEqual(document["warnings"], [warning])
        # Without the record's line, on standard error; and in the summary.
        run = self.run_batch("--quiet", "--start=4900", "-o", "quiet", example("half_sine"))
        self.assertEqual(run.stderr, "tarvelin-batch: %s: warning: the grid has only 2 frequencies\n"
                         % example("half_sine"))
        self.assertEqual(read_summary(self.path("quiet"))[1][0]["message"], "the grid has only 2 frequencies")


    def test_full_grid_warns(self):
        """A grid that reaches 20000 frequencies before an eighth of the
        sample rate: warned of as the interactive program does, and on
        record."""
        fns, document, line = self.frequencies("--bandwidth=0.1")
        self.assertEqual(len(fns), 20000)
        warning = "the frequency grid is full at 20000 frequencies, up to %g Hz" % fns[-1]
        self.assertEqual(warning, "the frequency grid is full at 20000 frequencies, up to 2009.9 Hz")
        self.assertTrue(line.endswith("; warning: " + warning + "\n"), line)
        self.assertEqual(document["warnings"], [warning])
        run = self.run_batch("--quiet", "--bandwidth=0.1", "-o", "quiet", example("half_sine"))
        self.assertEqual(run.stderr, "tarvelin-batch: %s: warning: %s\n" % (example("half_sine"), warning))
        self.assertEqual(read_summary(self.path("quiet"))[1][0]["message"], warning)


if __name__ == "__main__":
    BATCH, EXAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    batch_workspace.BATCH = BATCH
    unittest.main(argv=sys.argv[:1], verbosity=2)
