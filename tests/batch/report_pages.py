"""Reading tarvelin-batch's report.html back, as the tests of the report
need it: each chart's axes (tick positions and their labelled values),
curves and legend, and each curve held against the spectrum.csv it was
drawn from, in the chart's own pixels."""
import bisect
import csv
import html.parser
import json
import math
import os


class Chart:
    def __init__(self, title, record):
        self.title = title
        self.record = record  # the record section it is in; None for the overlay
        self.x_ticks = []     # (pixel, value)
        self.y_ticks = []
        self.curves = {}      # name -> {"stroke", "dash", "runs": [[(x, y), ...], ...]}
        self.legend = []

    def axis(self, ticks):
        """pixel = a + b * log10(value), from the outermost labelled ticks."""
        (p0, v0), (p1, v1) = min(ticks), max(ticks)
        b = (p1 - p0) / (math.log10(v1) - math.log10(v0))
        return p0 - b * math.log10(v0), b

    def to_pixels(self, x, y):
        if not hasattr(self, "axes"):
            self.axes = self.axis(self.x_ticks), self.axis(self.y_ticks)
        (ax, bx), (ay, by) = self.axes
        return ax + bx * math.log10(x), ay + by * math.log10(y)

    def y_floor(self):
        return min(v for _, v in self.y_ticks)


def tick_value(text, exponent):
    if exponent is not None:
        return 10.0 ** int(exponent.replace("\u2212", "-"))
    return float(text)


class ReportReader(html.parser.HTMLParser):
    """The charts of a page, in order, and the table's rows as cells."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.charts = []
        self.table = []       # [(row class, [(cell class, text), ...])]
        self.badges = {}      # record name -> verdict badge text
        self.group = None     # the curve group's attributes
        self.tick = None      # [kind, x, y, text, exponent]
        self.in_tspan = False
        self.in_h3 = False
        self.h3_text = ""
        self.record = None
        self.in_badge = False
        self.cell = None
        self.legend_text = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class", "") or ""
        if tag == "svg" and "chart" in cls.split():
            self.charts.append(Chart(a.get("aria-label"), self.record))
        elif tag == "g" and "stroke" in a and self.charts:
            self.group = a
        elif tag == "polyline":
            chart = self.charts[-1]
            points = [tuple(float(v) for v in p.split(",")) for p in a["points"].split()]
            curve = chart.curves.setdefault(a["data-curve"], {
                "stroke": self.group.get("stroke"), "dash": self.group.get("stroke-dasharray"), "runs": []})
            curve["runs"].append(points)
        elif tag == "text" and cls in ("x-tick", "y-tick"):
            self.tick = [cls, float(a["x"]), float(a["y"]), "", None]
        elif tag == "text" and cls == "legend-name":
            self.legend_text = ""
        elif tag == "tspan" and self.tick is not None:
            self.in_tspan = True
            self.tick[4] = ""
        elif tag == "h3":
            self.in_h3 = True
            self.h3_text = ""
        elif tag == "span" and "badge" in cls.split():
            self.in_badge = True
        elif tag == "tr":
            self.table.append((cls, []))
        elif tag in ("td", "th"):
            self.cell = [cls, ""]

    def handle_endtag(self, tag):
        if tag == "tspan":
            self.in_tspan = False
        elif tag == "text" and self.tick is not None:
            kind, x, y, text, exponent = self.tick
            chart = self.charts[-1]
            value = tick_value(text, exponent)
            # A tick label is centred on its x tick, and sits 4 px below
            # its y tick's line.
            (chart.x_ticks.append((x, value)) if kind == "x-tick" else chart.y_ticks.append((y - 4, value)))
            self.tick = None
        elif tag == "text" and self.legend_text is not None:
            self.charts[-1].legend.append(self.legend_text)
            self.legend_text = None
        elif tag == "g":
            pass
        elif tag == "h3":
            self.in_h3 = False
            self.record = self.h3_text.strip()
        elif tag == "span" and self.in_badge:
            self.in_badge = False
        elif tag in ("td", "th") and self.cell is not None:
            self.table[-1][1].append(tuple(self.cell))
            self.cell = None

    def handle_data(self, data):
        if self.tick is not None:
            if self.in_tspan:
                self.tick[4] += data
            else:
                self.tick[3] += data
        elif self.legend_text is not None:
            self.legend_text += data
        elif self.in_badge:
            self.badges[self.h3_text.strip()] = data
        elif self.in_h3:
            self.h3_text += data
        if self.cell is not None:
            self.cell[1] += data


def read_report(text):
    reader = ReportReader()
    reader.feed(text)
    reader.close()
    return reader


def read_spectrum(folder):
    with open(os.path.join(folder, "spectrum.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    return {name: [float(r[name]) if r[name] != "" else math.nan for r in rows] for name in rows[0]}


def distance_to_segment(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length2))
    return math.hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1])


def curve_faults(chart, name, xs, ys, within=1.0):
    """What is wrong with the drawing of the curve (xs, ys), in pixels: a
    vertex that is no point of the data, a point of the data (one a log axis
    can show) that is not on the line drawn, a curve missing. Empty when
    the drawing is the data within `within` pixels."""
    if name not in chart.curves:
        return ["%s: no curve %r" % (chart.title, name)]
    floor = chart.y_floor()
    data = [chart.to_pixels(x, y) for x, y in zip(xs, ys)
            if math.isfinite(y) and y > 0 and y >= floor * (1 - 1e-12)]
    runs = chart.curves[name]["runs"]
    faults = []
    data_x = [p[0] for p in data]
    for run in runs:
        for vertex in run:
            i = bisect.bisect_left(data_x, vertex[0] - within)
            if not any(math.hypot(vertex[0] - p[0], vertex[1] - p[1]) <= within
                       for p in data[i:i + 8]):
                faults.append("%s/%s: vertex %s is no point of the data" % (chart.title, name, vertex))
    segments = [(run[k], run[k + 1]) for run in runs for k in range(len(run) - 1)]
    points = [run[0] for run in runs if len(run) == 1]
    starts = [s[0][0] for s in segments]
    for p in data:
        k = bisect.bisect_right(starts, p[0]) - 1
        near = [distance_to_segment(p, *segments[j]) for j in range(max(0, k - 1), min(len(segments), k + 2))]
        near += [math.hypot(p[0] - q[0], p[1] - q[1]) for q in points]
        if not near or min(near) > within:
            faults.append("%s/%s: data point %s is off the line drawn" % (chart.title, name, p))
    return faults[:5]


def record_folders(out):
    """Each record (or channel) folder under out, by the name the report
    gives it, with its run.json."""
    folders = {}
    for root, _, files in os.walk(out):
        if "run.json" in files:
            with open(os.path.join(root, "run.json")) as f:
                folders[os.path.relpath(root, out).replace(os.sep, "/")] = (root, json.load(f))
    return folders


def report_faults(page, out):
    """Every curve of the page against its record's spectrum.csv: the
    overlay's absolute SRS, each record's positive and negative SRS, its
    pseudo-velocity when computed and its fatigue sum."""
    faults = []
    overlay = [c for c in page.charts if c.record is None]
    if len(overlay) != 1:
        return ["%d overlay charts" % len(overlay)]
    for name, (folder, _) in sorted(record_folders(out).items()):
        s = read_spectrum(folder)
        fn = s["fn_hz"]
        faults += curve_faults(overlay[0], name, fn, s["abs_g"])
        charts = {c.title: c for c in page.charts if c.record == name}
        faults += curve_faults(charts["Acceleration SRS"], "positive", fn, s["pos_g"])
        faults += curve_faults(charts["Acceleration SRS"], "negative (magnitude)", fn, [abs(v) for v in s["neg_g"]])
        if "pvss_pos_m_s" in s:
            pvss = charts["Pseudo-velocity spectrum"]
            faults += curve_faults(pvss, "positive", fn, s["pvss_pos_m_s"])
            faults += curve_faults(pvss, "negative (magnitude)", fn, [abs(v) for v in s["pvss_neg_m_s"]])
        elif "Pseudo-velocity spectrum" in charts:
            faults.append("%s: a pseudo-velocity chart without its columns" % name)
        fatigue = charts["Fatigue spectrum"]
        faults += curve_faults(fatigue, next(iter(fatigue.curves)), fn, s["fatigue"])
    return faults
