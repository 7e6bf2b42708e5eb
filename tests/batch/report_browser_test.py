#!/usr/bin/env python3
"""The batch's report opened in a real browser: headless Chromium renders
report.html of real records, offline; the screenshot is not blank and shows
the charts' colours, the page logs no error, and every curve of the DOM
Chromium built, mapped back through its chart's labelled ticks, is the
record's spectrum.csv within a pixel. Chromium comes from Debian's package
(scripts/ensure-browser); without it this test fails rather than skips.

    report_browser_test.py TARVELIN_BATCH EXAMPLES_DIR
"""
import os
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
WIDTH, HEIGHT = 1100, 1500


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

    def chromium(self, *args):
        """Chromium headless on the report, in a profile of its own, never
        for more than two minutes."""
        command = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-extensions",
                   "--disable-background-networking", "--disable-component-update",
                   "--hide-scrollbars", "--user-data-dir=" + os.path.join(self.dir, "profile"),
                   "--enable-logging=stderr", "--v=0", "--window-size=%d,%d" % (WIDTH, HEIGHT), *args,
                   "file://" + os.path.join(self.out, "report.html")]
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

        dom = self.chromium("--dump-dom")
        self.check_no_page_errors(dom.stderr)
        page = report_pages.read_report(dom.stdout)
        self.assertEqual(len(page.charts), 1 + 4 * 2 + 3)  # pvss for three of the four
        self.assertEqual(report_pages.report_faults(page, self.out), [])
        self.assertEqual([cls for cls, _ in page.table[1:]], ["", "", "", "failed", ""])
        print("browser test: %.1f s" % (time.monotonic() - started), file=sys.stderr)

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
