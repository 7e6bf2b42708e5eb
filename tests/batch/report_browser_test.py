#!/usr/bin/env python3
"""The batch's report opened in a real browser: headless Chromium renders
report.html of real records, offline; the screenshot is not blank and shows
the charts' colours, the page logs no error, and every curve of the DOM
Chromium built, mapped back through its chart's labelled ticks, is the
record's spectrum.csv within a pixel. A campaign of 120 channels is laid
out as a reader sees it, on a 1400-pixel screen and on a printed A4 page:
the table fits the width with its verdict column, no row wraps, and each
channel name has one overlay. Chromium comes from Debian's package
(scripts/ensure-browser); without it this test fails rather than skips.
With REPORT_SHOTS=DIR the screenshots and the printed PDF are kept there.

    report_browser_test.py TARVELIN_BATCH EXAMPLES_DIR
"""
import json
import math
import os
import shutil
import re
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_workspace  # noqa: E402
import report_pages  # noqa: E402

BATCH = ""
EXAMPLES = ""
CHROMIUM = "/usr/bin/chromium"
WIDTH, HEIGHT = 1400, 1500
# A4's 210 mm less the page's margins of 12 mm, in CSS pixels (96 a inch).
A4_WIDTH = round((210 - 2 * 12) / 25.4 * 96)

# Run in the page once it is laid out: where the table, its verdict column
# and its rows lie, and the overlays' channels, as JSON in a <pre> added
# last (after measuring, so that it widens nothing measured).
LAYOUT_SCRIPT = """<script>
(function () {
  const table = document.querySelector(".table table");
  const heads = Array.from(table.querySelectorAll("thead th"));
  const verdict = heads.find(th => th.textContent === "verdict").getBoundingClientRect();
  const box = table.getBoundingClientRect();
  const rows = Array.from(table.querySelectorAll("tbody > tr:first-child"));
  const layout = {
    viewport: document.documentElement.clientWidth, page: document.documentElement.scrollWidth,
    table: [box.left, box.right], verdict: [verdict.left, verdict.right],
    row_heights: rows.map(tr => tr.getBoundingClientRect().height),
    line_height: parseFloat(getComputedStyle(table.querySelector("tbody td")).lineHeight),
    overlays: Array.from(document.querySelectorAll("figure.overlay")).map(f => f.dataset.channel)};
  const pre = document.createElement("pre");
  pre.id = "layout";
  pre.textContent = JSON.stringify(layout);
  document.body.appendChild(pre);
})();
</script>"""


def decode_png(data):
    """(width, height, channels, rows of bytes) of an 8-bit RGB or RGBA PNG,
    with Python's zlib alone."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format %s" % (header,)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


class ReportInBrowser(batch_workspace.BatchWorkspace):
    prefix = "report_browser_test."

    def setUp(self):
        self.assertTrue(os.access(CHROMIUM, os.X_OK),
                        "%s is missing: scripts/ensure-browser installs it" % CHROMIUM)
        super().setUp()

    def chromium(self, *args, page="report.html", size=(WIDTH, HEIGHT)):
        """Chromium headless on a page of the output folder, in a profile of
        its own, never for more than two minutes."""
        command = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-extensions",
                   "--disable-background-networking", "--disable-component-update",
                   "--hide-scrollbars", "--user-data-dir=" + os.path.join(self.dir, "profile"),
                   "--enable-logging=stderr", "--v=0", "--window-size=%d,%d" % size, *args,
                   "file://" + os.path.join(self.out, page)]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        run = subprocess.run(command, cwd=self.dir, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        return run

    def test_report_of_real_records(self):
        started = time.monotonic()
        with open(os.path.join(self.dir, "broken.txt"), "w") as f:
            f.write("time,a\n0,1\n0.001,x\n")
        self.run_batch("--resample", "-o", "out", os.path.join(EXAMPLES, "uneven.txt"))
        self.run_batch("--report", "--spectra=acceleration,pvss", "-o", "out",
                       *[os.path.join(EXAMPLES, n + ".txt") for n in ("half_sine", "sawtooth", "pyroshock")],
                       "broken.txt", expect=1)

        shot = os.path.join(self.dir, "report.png")
        run = self.chromium("--screenshot=" + shot)
        self.check_no_page_errors(run.stderr)
        with open(shot, "rb") as f:
            self.check_not_blank(*decode_png(f.read()))
        self.keep(shot)

        dom = self.chromium("--dump-dom")
        self.check_no_page_errors(dom.stderr)
        page = report_pages.read_report(dom.stdout)
        self.assertEqual(len(page.charts), 1 + 4 * 2 + 3)  # pvss for three of the four
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        self.assertEqual([cls for cls, _ in page.table[1:]], ["", "", "", "failed", ""])
        print("browser test: %.1f s" % (time.monotonic() - started), file=sys.stderr)

    def write_campaign(self):
        """40 drops of three channels (ax, ay, az), each a half-sine of its
        own height and length with a ring, in m/s2, in a folder deep enough
        that full paths would crowd the table."""
        folder = os.path.join(self.dir, "lab", "transport case TC-7", "crate drops")
        os.makedirs(folder)
        for i in range(40):
            heights = [700 + 23 * ((i * 7 + k * 11) % 40) for k in range(3)]
            lengths = [0.0008 + 0.0001 * ((i * 3 + k * 5) % 30) for k in range(3)]
            with open(os.path.join(folder, "drop%02d.csv" % (i + 1)), "w") as f:
                f.write("time,ax,ay,az\n")
                for n in range(1000):
                    t = n / 20000
                    values = [h * math.sin(math.pi * t / d) * (t < d) + 0.05 * h * math.sin(5655 * t) *
                              math.exp(-t / 0.01) for h, d in zip(heights, lengths)]
                    f.write("%.5f,%.3f,%.3f,%.3f\n" % (t, *values))
        return sorted(os.path.join(folder, name) for name in os.listdir(folder))

    def layout(self, page, width):
        """The page's layout at a width, as LAYOUT_SCRIPT measures it."""
        with open(os.path.join(self.out, "report.html"), encoding="utf-8") as f:
            text = f.read()
        if page == "print.html":
            # The print style in force, at the width of the paper.
            text = text.replace("@media print{", "@media all{")
        with open(os.path.join(self.out, page), "w", encoding="utf-8") as f:
            f.write(text.replace("</body>", LAYOUT_SCRIPT + "</body>"))
        run = self.chromium("--dump-dom", page=page, size=(width, HEIGHT))
        self.check_no_page_errors(run.stderr)
        return json.loads(re.search(r'<pre id="layout">(.*?)</pre>', run.stdout, re.S).group(1))

    def test_campaign_fits_screen_and_paper(self):
        records = self.write_campaign()
        self.run_batch("-j2", "--quiet", "--units=m/s2", "--requirement=" + os.path.join(EXAMPLES, "requirement.csv"),
                       "--report", "--title=Transport case TC-7: crate drops", "-o", "out", *records, expect=3)
        for page, width in (("screen.html", WIDTH), ("print.html", A4_WIDTH)):
            with self.subTest(page=page):
                layout = self.layout(page, width)
                self.assertEqual(layout["viewport"], width)
                self.assertLessEqual(layout["page"], width, "the page scrolls sideways")
                left, right = layout["table"]
                self.assertGreaterEqual(left, 0)
                self.assertLessEqual(right, width, "the table runs off the page")
                self.assertGreaterEqual(layout["verdict"][0], left)
                self.assertLessEqual(layout["verdict"][1], right)
                # Every row one line: no cell wraps.
                heights = layout["row_heights"]
                self.assertEqual(len(heights), 120)
                self.assertLess(max(heights), 2 * layout["line_height"], "a row wraps")
                self.assertEqual(layout["overlays"], ["ax", "ay", "az"])
        if os.environ.get("REPORT_SHOTS"):
            shot = os.path.join(self.dir, "campaign.png")
            self.chromium("--screenshot=" + shot, size=(WIDTH, 1000))
            self.keep(shot)
        # Printed on A4 (Chromium's own paper is letter): the PDF is made,
        # and kept to be looked at.
        with open(os.path.join(self.out, "report.html"), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(self.out, "a4.html"), "w", encoding="utf-8") as f:
            f.write(text.replace("</style>", "@page{size:A4}</style>", 1))
        pdf = os.path.join(self.dir, "campaign.pdf")
        self.chromium("--print-to-pdf=" + pdf, "--no-pdf-header-footer", page="a4.html")
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        self.keep(pdf)

    def keep(self, path):
        if os.environ.get("REPORT_SHOTS"):
            shutil.copy(path, os.environ["REPORT_SHOTS"])

    def check_no_page_errors(self, log):
        # The page's own messages (console lines, uncaught errors, a file it
        # failed to load); Chromium's complaints about its surroundings (no
        # D-Bus, no GPU) are not the page's.
        page_errors = [line for line in log.splitlines()
                       if re.search(r"CONSOLE|Uncaught|file://\S*.*(ERR_|Failed to load)", line)]
        self.assertEqual(page_errors, [])

    def check_not_blank(self, width, height, channels, rows):
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        inked = 0
        colours = set()
        for row in rows[::3]:
            for i in range(0, len(row), channels * 3):
                r, g, b = row[i], row[i + 1], row[i + 2]
                if r + g + b < 3 * 235:
                    inked += 1
                colours.add((r >> 4, g >> 4, b >> 4))
        sampled = len(rows[::3]) * len(range(0, width * channels, channels * 3))
        self.assertGreater(inked / sampled, 0.02, "the screenshot is nearly blank")
        # The overlay's first curves and the failed row's tint are painted.
        for name, rgb in (("blue", (0x1f, 0x77, 0xb4)), ("orange", (0xff, 0x7f, 0x0e)),
                          ("failed row", (0xfc, 0xe8, 0xe6))):
            self.assertIn(tuple(c >> 4 for c in rgb), colours, name + " is not on the screenshot")


if __name__ == "__main__":
    BATCH, EXAMPLES = sys.argv[1], sys.argv[2]
    batch_workspace.BATCH = BATCH
    unittest.main(argv=sys.argv[:1], verbosity=2)
