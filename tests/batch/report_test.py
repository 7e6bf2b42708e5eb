#!/usr/bin/env python3
"""tarvelin-batch --report: the page's charts read back against the
spectra they draw, the overlays of each channel name and their envelopes,
the requirement, its band and the range its check did not reach, each
record's input and settings, the title, what a page escapes, its size for
a large campaign and a report that cannot be written. Most cases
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


def write_folder(folder, record_path, rows, requirement=None, header=None, channel=None, unit=None):
    os.makedirs(folder, exist_ok=True)
    pvss = len(rows[0]) > 7
    header = header or SPECTRUM_HEADER + (PVSS_HEADER if pvss else "")
    with open(os.path.join(folder, "spectrum.csv"), "w") as f:
        f.write(header + "\n")
        f.writelines(",".join(map(repr, row)) + "\n" if None not in row else
                     ",".join("" if v is None else repr(v) for v in row) + "\n" for row in rows)
    peak = max(rows, key=lambda r: r[1])
    low = min(rows, key=lambda r: r[2])
    document = {
        "program": "tarvelin-batch", "version": "test", "command_line": [], "started_utc": "2026-12-13T00:00:00Z",
        "record": {"path": record_path, "size_bytes": 1, "sha256": "0" * 64, "samples": 1000,
                   "sample_rate_hz": 20000.0, "duration_s": 0.05, "first_time_s": 0.0, "last_time_s": 0.05,
                   "channel": channel},
        "settings": {"algorithm": "smallwood", "damping_ratio": 0.05, "q": 10.0, "b": 6.4, "grid": "list",
                     "octave_fraction": None, "bandwidth_hz": None, "start_hz": rows[0][0], "stop_hz": None,
                     "frequencies": len(rows), "frequencies_file": "grid.txt", "resample_rate_hz": None,
                     "units": "g"},
        "results": {"peak_pos_g": peak[1], "peak_pos_fn_hz": peak[0], "peak_neg_g": low[2],
                    "peak_neg_fn_hz": low[0]},
        "warnings": []}
    if requirement is not None:
        document["requirement"] = requirement
    if unit is not None:
        document["record"]["unit"] = unit
    with open(os.path.join(folder, "run.json"), "w") as f:
        json.dump(document, f)


class Workspace(batch_workspace.BatchWorkspace):
    prefix = "report_test."

    def report(self):
        with open(os.path.join(self.out, "report.html"), encoding="utf-8") as f:
            return f.read()


class LargeCampaign(Workspace):
    """40 drops of three channels each, 120 channel folders of 1000
    frequencies with pseudo-velocity: the page stays small enough to mail,
    thinning keeps every curve's shape, each channel name has one overlay
    of every drop's curve and their envelope, and the table names each
    drop from the folder the campaign shares."""

    CHANNELS = ("ax", "ay", "az")

    def test_channels_of_a_campaign(self):
        for i in range(40):
            for k, channel in enumerate(self.CHANNELS):
                write_folder(os.path.join(self.out, "drop%02d" % i, channel), "/lab/crate 7/drops/drop%02d.csv" % i,
                             synthetic_spectrum(3 * i + k, 1000), channel=channel)
        self.run_batch("--summarize", "--report", "-o", "out")
        size = os.path.getsize(os.path.join(self.out, "report.html"))
        print("report of 120 channels x 1000 frequencies: %d bytes" % size, file=sys.stderr)
        self.assertLess(size, 3 * 1024 * 1024)
        page = report_pages.read_report(self.report())
        self.assertEqual(len(page.charts), 3 + 3 * 120)
        drops = ["drop%02d" % i for i in range(40)]
        overlays = [c for c in page.charts if c.record is None]
        self.assertEqual([c.channel for c in overlays], list(self.CHANNELS))
        for overlay in overlays:
            self.assertEqual(overlay.legend, ["envelope"] + drops)
            # Each drop's own style, the envelope's wider than any.
            styles = {(c["stroke"], c["dash"]) for n, c in overlay.curves.items() if n != "envelope"}
            self.assertEqual(len(styles), 40)
            self.assertGreater(overlay.curves["envelope"]["width"],
                               max(c["width"] for n, c in overlay.curves.items() if n != "envelope"))
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        # Named from the campaign's folder, the full path a tooltip.
        header = [text for _, text in page.table[0][1]]
        self.assertEqual(header[:4], ["record", "channel", "status", "peak_pos_g"])
        rows = page.table[1:]
        self.assertEqual([(cells[0][1], cells[1][1]) for _, cells in rows],
                         [(d + ".csv", c) for d in drops for c in self.CHANNELS])
        self.assertEqual([t[0] for t in page.tooltips[1:4]], ["/lab/crate 7/drops/drop00.csv"] * 3)


class Requirement(Workspace):
    """A requirement is drawn solid black through its breakpoints and its
    band dashed, in the overlay and in the SRS of each record that has it,
    the range its check did not reach shaded; the record's verdict shows
    beside its name and right after its status in the table."""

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
        # Checked from 20 Hz to 1000 Hz of its 10-2000 Hz: shaded at both ends.
        partly = dict(self.REQUIREMENT, verdict="incomplete", checked_from_hz=20.0, checked_to_hz=1000.0)
        write_folder(os.path.join(self.out, "d"), "/lab/d.txt", with_requirement, partly, header)
        self.run_batch("--summarize", "--report", "-o", "out")
        page = report_pages.read_report(self.report())
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        self.assertEqual(page.badges, {"a": "pass", "b": "fail", "d": "incomplete"})
        # No column empty in every row (channel, message); the verdict next
        # to the status; the one requirement named above the table by its
        # file's name, its path a tooltip.
        columns = [text for _, text in page.table[0][1]]
        self.assertEqual(columns[:5], ["record", "status", "verdict", "worst_low_margin_db", "worst_high_margin_db"])
        self.assertNotIn("channel", columns)
        self.assertNotIn("requirement", columns)
        self.assertEqual(page.requirement, ("req.txt", "/lab/req.txt"))
        self.assertEqual([cells[2] for _, cells in page.table[1:]],
                         [("verdict pass", "pass"), ("verdict fail", "fail"), ("verdict", ""),
                          ("verdict other", "incomplete")])
        srs = {c.record: c for c in page.charts if c.title == "Acceleration SRS"}
        self.assertNotIn("requirement", srs["c"].curves)
        self.assertEqual({name: chart.shades for name, chart in srs.items()},
                         {"a": [], "b": [], "c": [], "d": [(10.0, 20.0), (1000.0, 2000.0)]})
        self.assertIn("not checked", srs["d"].legend)
        points = self.REQUIREMENT["points"]
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        for chart in (page.charts[0], srs["a"], srs["b"]):
            with self.subTest(chart=chart.title, record=chart.record):
                # One requirement shared by several records is drawn once.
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
        # Records checked against different files: a column of them.
        elsewhere = dict(failing, file="/lab/other/req.txt")
        write_folder(os.path.join(self.out, "b"), "/lab/b.txt", with_requirement, elsewhere, header)
        self.run_batch("--summarize", "--report", "-o", "out")
        page = report_pages.read_report(self.report())
        self.assertIsNone(page.requirement)
        self.assertEqual([text for _, text in page.table[0][1]][-1], "requirement")
        self.assertEqual([(cells[-1][1], tips[-1]) for (_, cells), tips in zip(page.table[1:], page.tooltips[1:])],
                         [("req.txt", "/lab/req.txt"), ("req.txt", "/lab/other/req.txt"), ("", ""),
                          ("req.txt", "/lab/req.txt")])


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
        self.assertEqual(page.table[2][1][0][1], "/lab/<script>alert(1)</script>.txt")
        # The unreadable run.json: a failed row, its reason under it, no charts.
        failed = [i for i, (cls, _) in enumerate(page.table) if cls == "failed"]
        self.assertEqual(len(failed), 1)
        self.assertIn(("status failed", "failed"), page.table[failed[0]][1])
        self.assertIn("not a run.json of this program", page.messages[failed[0]])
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
        self.assertEqual([(c.channel, c.legend) for c in page.charts if c.record is None],
                         [("", ["envelope", "sawtooth", "half_sine"]), ("ax", ["shot3"]), ("ay", ["shot3"])])
        self.assertEqual([c.record for c in page.charts if c.title == "Pseudo-velocity spectrum"],
                         ["sawtooth", "shot3/ax", "shot3/ay"])
        self.assertEqual(page.messages, {4: "broken.txt:3: 'x' is not a number (column 2)"})


class FatigueDamage(Workspace):
    """With fds and ers, each record's section draws its fatigue damage and
    extreme response spectra; with a random test, the test's beside them."""

    def test_field_and_test_spectra(self):
        with open(os.path.join(self.dir, "psd.txt"), "w") as f:
            f.write("# frequency_hz level_g2_hz\n10 0.01\n5000 0.01\n")
        self.run_batch("--report", "--spectra=fds,ers", "-o", "out", os.path.join(EXAMPLES, "half_sine.txt"))
        self.run_batch("--report", "--test-psd=psd.txt", "--test-duration=60", "-o", "out",
                       os.path.join(EXAMPLES, "sawtooth.txt"), expect=3)
        page = report_pages.read_report(self.report())
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        legends = {(c.record, c.title): sorted(c.curves) for c in page.charts if c.record is not None}
        self.assertEqual(legends[("half_sine", "Fatigue damage spectrum")], ["record (rainflow)"])
        self.assertEqual(legends[("sawtooth", "Fatigue damage spectrum")], ["random test", "record (rainflow)"])
        self.assertEqual(legends[("half_sine", "Extreme response spectrum")], ["negative (magnitude)", "positive"])
        self.assertEqual(legends[("sawtooth", "Extreme response spectrum")],
                         ["negative (magnitude)", "positive", "random test"])


class InputAndSettings(Workspace):
    """Each record's section says what was read (file, channel, unit, rate)
    and how it was computed (damping, b, algorithm, grid); a channel's own
    unit, when its run.json has one, wins over the run's --units."""

    def test_facts_of_real_runs(self):
        self.run_batch("--units=m/s2", "--q=20", "--b=5", "--algorithm=kelly-richman", "--octave=6",
                       "--report", "-o", "out", os.path.join(EXAMPLES, "half_sine.txt"))
        with open(os.path.join(self.dir, "grid.txt"), "w") as f:
            f.write("10\n20\n50\n100\n200\n500\n1000\n")
        self.run_batch("--frequencies=grid.txt", "--report", "-o", "out", os.path.join(EXAMPLES, "sawtooth.txt"))
        write_folder(os.path.join(self.out, "shot", "ax"), "/lab/shot.csv", synthetic_spectrum(0, 20), channel="ax",
                     unit="ft/s2")
        self.run_batch("--summarize", "--report", "-o", "out")
        facts = report_pages.read_report(self.report()).facts
        half_sine = os.path.realpath(os.path.join(EXAMPLES, "half_sine.txt"))
        self.assertEqual(facts["half_sine"],
                         ["Input " + half_sine + " \u00b7 unit m/s2 \u00b7 20000 samples/s \u00b7 0.05005 s",
                          "Settings damping 0.025 (Q 20) \u00b7 b 5 \u00b7 kelly-richman \u00b7 "
                          "1/6 octave from 10 Hz \u00b7 49 frequencies",
                          "Quality zero_shift 0.00369869 (raised > 0.02) \u00b7 velocity_drift 0.00263678 "
                          "(raised > 0.05) \u00b7 clipping 1 (raised \u2265 5) \u00b7 sign_asymmetry 0.924445 "
                          "(raised < 0.5)"])
        self.assertTrue(facts["sawtooth"][1].endswith(" \u00b7 frequencies of grid.txt \u00b7 7 frequencies"),
                        facts["sawtooth"][1])
        self.assertEqual(facts["shot/ax"][0],
                         "Input /lab/shot.csv \u00b7 channel ax \u00b7 unit ft/s2 \u00b7 20000 samples/s \u00b7 0.05 s")


class Title(Workspace):
    """--title heads the page, escaped; each run.json keeps it, so that
    --summarize --report shows it untold, and given again it is the one
    shown (given empty, none)."""

    TITLE = "Crate <B-7> drops & \"shocks\" \u2013 \u00e9t\u00e9"

    def title_shown(self, *args):
        self.run_batch("--summarize", "--report", "-o", "out", *args)
        text = self.report()
        self.assertNotIn("<B-7>", text)
        return report_pages.read_report(text).title

    def test_title_kept_and_replaced(self):
        self.run_batch("--title=" + self.TITLE, "--report", "-o", "out", os.path.join(EXAMPLES, "half_sine.txt"))
        self.assertEqual(report_pages.read_report(self.report()).title, self.TITLE)
        with open(os.path.join(self.out, "half_sine", "run.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["title"], self.TITLE)
        self.assertEqual(self.title_shown(), self.TITLE)
        self.assertEqual(self.title_shown("--title=Lid drop"), "Lid drop")
        self.assertEqual(self.title_shown("--title="), "Shock response spectra")
        # Runs that kept two titles: each, once.
        self.run_batch("--title=Lid drop", "-o", "out", os.path.join(EXAMPLES, "sawtooth.txt"),
                       os.path.join(EXAMPLES, "pyroshock.txt"))
        self.assertEqual(self.title_shown(), self.TITLE + "; Lid drop")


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
