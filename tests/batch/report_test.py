#!/usr/bin/env python3
"""tarvelin-batch --report: the page's charts read back against the
spectra they draw, the requirement and its band, what a page escapes, its
size for a large campaign and a report that cannot be written. Most cases
draw synthetic result folders (a run.json and a spectrum.csv each, as a
run leaves them) with --summarize, which is how a job array's campaign is
drawn too; one runs real records.

    report_test.py TARVELIN_BATCH EXAMPLES_DIR
"""
import json
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_workspace  # noqa: E402
import report_pages  # noqa: E402

BATCH = ""
EXAMPLES = ""

SPECTRUM_HEADER = "fn_hz,pos_g,neg_g,abs_g,t_pos_s,t_neg_s,fatigue"
PVSS_HEADER = ",pvss_pos_m_s,pvss_neg_m_s,t_pvss_pos_s,t_pvss_neg_s"


def synthetic_spectrum(seed, count, pvss=True):
    """A spectrum shaped like a shock's: rising by 6 dB an octave to a knee,
    then resonances, on a grid of `count` frequencies from 10 Hz."""
    rows = []
    for k in range(count):
        fn = 10.0 * 2 ** (k / 100.0)
        knee = 200.0 * (1 + seed % 7)
        level = (5 + seed) * fn / knee / math.sqrt(1 + (fn / knee) ** 2) * knee / 10
        ripple = 1 + 0.4 * math.sin(3.1 * math.log(fn) + seed) * math.sin(7.3 * math.log(fn) + 0.5 * seed)
        pos = level * ripple
        neg = -0.8 * level * (1 + 0.3 * math.cos(5.7 * math.log(fn) + seed))
        row = [fn, pos, neg, max(pos, -neg), 0.001, 0.002, pos ** 6.4 / 100]
        if pvss:
            row += [pos * 9.80665 / (2 * math.pi * fn), -neg * -9.80665 / (2 * math.pi * fn), 0.001, 0.002]
        rows.append(row)
    return rows


def write_folder(folder, record_path, rows, requirement=None, header=None):
    os.makedirs(folder, exist_ok=True)
    pvss = len(rows[0]) > 7
    header = header or SPECTRUM_HEADER + (PVSS_HEADER if pvss else "")
    with open(os.path.join(folder, "spectrum.csv"), "w") as f:
        f.write(header + "\n")
        for row in rows:
            f.write(",".join("" if v is None else repr(v) for v in row) + "\n")
    peak = max(rows, key=lambda r: r[1])
    low = min(rows, key=lambda r: r[2])
    document = {
        "program": "tarvelin-batch", "version": "test", "command_line": [], "started_utc": "2026-12-13T00:00:00Z",
        "record": {"path": record_path, "size_bytes": 1, "sha256": "0" * 64, "samples": 1000,
                   "sample_rate_hz": 20000.0, "duration_s": 0.05, "first_time_s": 0.0, "last_time_s": 0.05,
                   "channel": None},
        "settings": {"algorithm": "smallwood", "damping_ratio": 0.05, "q": 10.0, "b": 6.4, "grid": "list",
                     "octave_fraction": None, "bandwidth_hz": None, "start_hz": rows[0][0], "stop_hz": None,
                     "frequencies": len(rows), "frequencies_file": "grid.txt", "resample_rate_hz": None,
                     "units": "g"},
        "results": {"peak_pos_g": peak[1], "peak_pos_fn_hz": peak[0], "peak_neg_g": low[2],
                    "peak_neg_fn_hz": low[0]},
        "warnings": []}
    if requirement is not None:
        document["requirement"] = requirement
    with open(os.path.join(folder, "run.json"), "w") as f:
        json.dump(document, f)


class Workspace(batch_workspace.BatchWorkspace):
    prefix = "report_test."

    def report(self):
        with open(os.path.join(self.out, "report.html"), encoding="utf-8") as f:
            return f.read()


class LargeCampaign(Workspace):
    """100 records of 1000 frequencies each, with pseudo-velocity: the page
    stays small enough to mail, and thinning keeps every curve's shape."""

    def test_size_and_shape(self):
        for i in range(100):
            write_folder(os.path.join(self.out, "shot%03d" % i), "/lab/shot%03d.txt" % i,
                         synthetic_spectrum(i, 1000))
        self.run_batch("--summarize", "--report", "-o", "out")
        size = os.path.getsize(os.path.join(self.out, "report.html"))
        print("report of 100 records x 1000 frequencies: %d bytes" % size, file=sys.stderr)
        self.assertLess(size, 2 * 1024 * 1024)
        page = report_pages.read_report(self.report())
        self.assertEqual(len(page.charts), 1 + 3 * 100)
        overlay = page.charts[0]
        self.assertEqual(sorted(overlay.legend), ["shot%03d" % i for i in range(100)])
        # Each curve's own style: a reader tells them apart by colour and dash.
        styles = {(c["stroke"], c["dash"]) for c in overlay.curves.values()}
        self.assertEqual(len(styles), 40)
        self.assertEqual(report_pages.report_faults(page, self.out), [])


class Requirement(Workspace):
    """A requirement is drawn solid black through its breakpoints and its
    band dashed, in the overlay and in the SRS of each record that has it;
    the record's verdict shows beside its name."""

    REQUIREMENT = {"file": "/lab/req.txt", "points": [[10, 2], [100, 40], [2000, 40]], "tolerance_db": [-3, 6],
                   "worst_low_margin_db": -1.5, "worst_high_margin_db": 2.0, "verdict": "pass"}

    def test_requirement_and_band(self):
        rows = synthetic_spectrum(1, 300, pvss=False)
        header = SPECTRUM_HEADER + ",requirement_g,margin_db"
        with_requirement = [r + ([None, None] if r[0] > 2000 else [1.0, 0.5]) for r in rows]
        write_folder(os.path.join(self.out, "a"), "/lab/a.txt", with_requirement, self.REQUIREMENT, header)
        failing = dict(self.REQUIREMENT, verdict="fail")
        write_folder(os.path.join(self.out, "b"), "/lab/b.txt", with_requirement, failing, header)
        write_folder(os.path.join(self.out, "c"), "/lab/c.txt", synthetic_spectrum(2, 300, pvss=False))
        self.run_batch("--summarize", "--report", "-o", "out")
        page = report_pages.read_report(self.report())
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        self.assertEqual(page.badges, {"a": "pass", "b": "fail"})
        # The table keeps the verdict on the page: no column empty in every
        # row (channel, message), the requirement by its file's name.
        columns = [text for _, text in page.table[0][1]]
        self.assertEqual(columns[-4:], ["requirement", "worst_low_margin_db", "worst_high_margin_db", "verdict"])
        self.assertNotIn("channel", columns)
        self.assertEqual([cells[-1] for _, cells in page.table[1:]],
                         [("verdict pass", "pass"), ("verdict fail", "fail"), ("", "")])
        self.assertEqual(page.table[1][1][columns.index("requirement")][1], "req.txt")
        srs = {c.record: c for c in page.charts if c.title == "Acceleration SRS"}
        self.assertNotIn("requirement", srs["c"].curves)
        points = self.REQUIREMENT["points"]
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        for chart in (page.charts[0], srs["a"], srs["b"]):
            with self.subTest(chart=chart.title, record=chart.record):
                # One requirement shared by two records is drawn once.
                self.assertEqual([n for n in chart.legend if "requirement" in n or "tolerance" in n],
                                 ["requirement", "tolerance +6 dB", "tolerance \u22123 dB"])
                self.assertEqual(chart.curves["requirement"]["stroke"], "#000")
                self.assertIsNone(chart.curves["requirement"]["dash"])
                self.assertEqual(report_pages.curve_faults(chart, "requirement", xs, ys), [])
                for name, db in (("tolerance +6 dB", 6), ("tolerance \u22123 dB", -3)):
                    self.assertEqual(chart.curves[name]["stroke"], "#000")
                    self.assertIsNotNone(chart.curves[name]["dash"])
                    band = [y * 10 ** (db / 20) for y in ys]
                    self.assertEqual(report_pages.curve_faults(chart, name, xs, band), [])


class PageText(Workspace):
    """Every text read from the folders is escaped; a record that failed
    is shown failed; the page needs nothing from outside."""

    def test_names_from_files_are_escaped(self):
        hostile = "<b>x</b>&\"'"
        write_folder(os.path.join(self.out, "shot" + hostile), "/lab/<script>alert(1)</script>.txt",
                     synthetic_spectrum(3, 50, pvss=False))
        with open(os.path.join(self.out, "broken.json"), "w"):
            pass
        os.makedirs(os.path.join(self.out, "bad<i>"))
        with open(os.path.join(self.out, "bad<i>", "run.json"), "w") as f:
            f.write("{not json <img src=x>")
        self.run_batch("--summarize", "--report", "-o", "out")
        text = self.report()
        for raw in ("<script", "<b>", "<img", "<i>"):
            self.assertNotIn(raw, text)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", text)
        page = report_pages.read_report(text)
        self.assertIn("shot" + hostile, page.charts[0].legend)
        # The unreadable run.json: a failed row, no charts.
        failed = [cells for cls, cells in page.table if cls == "failed"]
        self.assertEqual(len(failed), 1)
        self.assertIn(("status failed", "failed"), failed[0])
        self.assertEqual(len(page.charts), 1 + 2)
        # Offline: nothing is fetched, nothing runs.
        for outside in ("<script", "<link", "<img", "url(", "@import", "http://", "https://"):
            self.assertNotIn(outside, text.replace("http://www.w3.org/2000/svg", ""))

    def test_real_records_and_a_failure(self):
        with open(os.path.join(self.dir, "broken.txt"), "w") as f:
            f.write("time,a\n0,1\n0.001,x\n")
        # A half-sine on two channels: a folder for each.
        with open(os.path.join(self.dir, "shot3.csv"), "w") as f:
            f.write("time (s),ax (G),ay (G)\n")
            for i in range(2000):
                value = 100 * math.sin(math.pi * i / 100) if i < 100 else 0.0
                f.write("%.5f,%.4f,%.4f\n" % (i / 20000, value, value / 2))
        self.run_batch("-o", "out", os.path.join(EXAMPLES, "half_sine.txt"))
        self.assertFalse(os.path.exists(os.path.join(self.out, "report.html")))
        self.run_batch("--report", "--spectra=acceleration,pvss", "-o", "out",
                       os.path.join(EXAMPLES, "sawtooth.txt"), "shot3.csv", "broken.txt", expect=1)
        page = report_pages.read_report(self.report())
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        # sawtooth, shot3's two channels, broken, then the earlier half_sine
        self.assertEqual([cls for cls, _ in page.table[1:]], ["", "", "", "failed", ""])
        self.assertEqual(page.charts[0].legend, ["sawtooth", "shot3/ax__G_", "shot3/ay__G_", "half_sine"])
        self.assertEqual([c.record for c in page.charts if c.title == "Pseudo-velocity spectrum"],
                         ["sawtooth", "shot3/ax__G_", "shot3/ay__G_"])


class WriteFailure(Workspace):
    def test_report_that_cannot_be_written(self):
        write_folder(os.path.join(self.out, "a"), "/lab/a.txt", synthetic_spectrum(0, 20, pvss=False))
        os.makedirs(os.path.join(self.out, "report.html", "in_the_way"))
        run = self.run_batch("--summarize", "--report", "-o", "out", expect=1)
        self.assertRegex(run.stderr, r"^tarvelin-batch: cannot write out/report\.html: .+\n$")
        # The summary is written all the same, and no temporary is left.
        self.assertTrue(os.path.isfile(os.path.join(self.out, "summary.csv")))
        self.assertEqual(sorted(os.listdir(self.out)), ["a", "report.html", "summary.csv"])


if __name__ == "__main__":
    BATCH, EXAMPLES = sys.argv[1], sys.argv[2]
    batch_workspace.BATCH = BATCH
    unittest.main(argv=sys.argv[:1], verbosity=2)
