"""Reading tarvelin-batch's report.html back, as the tests of the report
need it: each chart's axes (tick positions and their labelled values),
curves, shaded ranges and legend, the table's rows with their tooltips and
messages, and each curve held against the spectrum.csv it was drawn from
(an overlay's envelope against the highest of its records), in the
chart's own pixels."""
import bisect
import csv
import html.parser
import json
import math
import os


class Chart:
    def __init__(self, title, record, channel=None):
        self.title = title
        self.record = record    # the record section it is in; None for an overlay
        self.channel = channel  # an overlay's channel name ("" for records of one)
        self.x_ticks = []       # (pixel, value)
        self.y_ticks = []
        self.curves = {}        # name -> {"stroke", "dash", "width", "runs": [[(x, y), ...], ...]}
        self.shades = []        # (from, to) in the data's units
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
        self.table = []       # [(row class, [(cell class, text), ...])], the header first
        self.tooltips = []    # the table's rows' cells' titles, None for none
        self.messages = {}    # index of a row in table -> the message under it
        self.badges = {}      # record name -> verdict badge text
        self.title = None     # the page's h1
        self.in_h1 = False
        self.overlay_channel = None
        self.in_message = False
        self.facts = {}       # record name -> the text of each of its facts lines
        self.requirement = None  # the one requirement above the table: (name, tooltip)
        self.in_facts = False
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
        if tag == "figure":
            self.overlay_channel = a.get("data-channel") if "overlay" in cls.split() else None
        elif tag == "svg" and "chart" in cls.split():
            self.charts.append(Chart(a.get("aria-label"), self.record, self.overlay_channel))
        elif tag == "g" and "stroke" in a and self.charts:
            self.group = a
        elif tag == "rect" and cls == "shade":
            self.charts[-1].shades.append((float(a["data-from"]), float(a["data-to"])))
        elif tag == "polyline":
            chart = self.charts[-1]
            points = [tuple(float(v) for v in p.split(",")) for p in a["points"].split()]
            curve = chart.curves.setdefault(a["data-curve"], {
                "stroke": self.group.get("stroke"), "dash": self.group.get("stroke-dasharray"),
                "width": float(self.group.get("stroke-width")), "runs": []})
            curve["runs"].append(points)
        elif tag == "text" and cls in ("x-tick", "y-tick"):
            self.tick = [cls, float(a["x"]), float(a["y"]), "", None]
        elif tag == "text" and cls == "legend-name":
            self.legend_text = ""
        elif tag == "tspan" and self.tick is not None:
            self.in_tspan = True
            self.tick[4] = ""
        elif tag == "h1":
            self.in_h1 = True
            self.title = ""
        elif tag == "p" and cls == "facts":
            self.in_facts = True
            self.facts.setdefault(self.record, []).append("")
        elif tag == "h3":
            self.in_h3 = True
            self.h3_text = ""
        elif tag == "span" and "badge" in cls.split():
            self.in_badge = True
        elif tag == "span" and cls == "requirement":
            self.requirement = ["", a.get("title")]
        elif tag == "tr" and cls == "message":
            self.in_message = True
            self.messages[len(self.table) - 1] = ""
        elif tag == "tr":
            self.table.append((cls, []))
            self.tooltips.append([])
        elif tag in ("td", "th") and not self.in_message:
            self.cell = [cls, ""]
            self.tooltips[-1].append(a.get("title"))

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
        elif tag == "tr":
            self.in_message = False
        elif tag == "p":
            self.in_facts = False
        elif tag == "h1":
            self.in_h1 = False
        elif tag == "h3":
            self.in_h3 = False
            self.record = self.h3_text.strip()
        elif tag == "span" and self.in_badge:
            self.in_badge = False
        elif tag == "span" and isinstance(self.requirement, list):
            self.requirement = tuple(self.requirement)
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
        elif self.in_h1:
            self.title += data
        elif self.in_message:
            self.messages[len(self.table) - 1] += data
        elif self.in_facts:
            self.facts[self.record][-1] += data
        elif isinstance(self.requirement, list):
            self.requirement[0] += data
        if self.cell is not None:
            self.cell[1] += data


def read_report(text):
    reader = ReportReader()
    reader.feed(text)
    reader.close()
    return reader


def read_spectrum(folder):
    with open(os.path.join(folder, "spectrum.csv"), newline="") as f:
        rows = csv.reader(f)
        header = next(rows)
        columns = list(zip(*rows))
    return {name: [float(v) if v != "" else math.nan for v in column] for name, column in zip(header, columns)}


def distance_to_segment(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length2))
    return math.hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1])


def near_a_vertex(vertex, data, data_x, within):
    """Whether a point of the data (in pixels, by ascending x) is within
    `within` of the vertex; only those whose x is near enough are tried."""
    vx, vy = vertex
    i = bisect.bisect_left(data_x, vx - within)
    for x, y in data[i:i + 8]:
        if x > vx + within:
            return False
        if math.hypot(vx - x, vy - y) <= within:
            return True
    return False


def near_the_line(p, segments, starts, points, within):
    """Whether a point is within `within` of the line drawn: first against
    the segment its x falls in, straight up or down (never farther than the
    segment itself), then, only when that fails, against the segments
    around it and the lone points."""
    px, py = p
    k = bisect.bisect_right(starts, px) - 1
    if 0 <= k < len(segments):
        (ax, ay), (bx, by) = segments[k]
        if ax < bx and px <= bx and abs(ay + (px - ax) / (bx - ax) * (by - ay) - py) <= within:
            return True
    near = [distance_to_segment(p, *segments[j]) for j in range(max(0, k - 1), min(len(segments), k + 2))]
    near += [math.hypot(px - q[0], py - q[1]) for q in points]
    return bool(near) and min(near) <= within


def curve_faults(chart, name, xs, ys, within=1.0):
    """What is wrong with the drawing of the curve (xs, ys), in pixels: a
    vertex that is no point of the data, a point of the data (one a log axis
    can show) that is not on the line drawn, a curve missing. Empty when
    the drawing is the data within `within` pixels."""
    if name not in chart.curves:
        return ["%s: no curve %r" % (chart.title, name)]
    floor = chart.y_floor() * (1 - 1e-12)
    chart.to_pixels(1.0, 1.0)
    (ax, bx), (ay, by) = chart.axes
    log10 = math.log10
    data = [(ax + bx * log10(x), ay + by * log10(y)) for x, y in zip(xs, ys)
            if math.isfinite(y) and y > 0 and y >= floor]
    runs = chart.curves[name]["runs"]
    faults = []
    data_x = [p[0] for p in data]
    for run in runs:
        for vertex in run:
            if not near_a_vertex(vertex, data, data_x, within):
                faults.append("%s/%s: vertex %s is no point of the data" % (chart.title, name, vertex))
    segments = [(run[k], run[k + 1]) for run in runs for k in range(len(run) - 1)]
    points = [run[0] for run in runs if len(run) == 1]
    starts = [s[0][0] for s in segments]
    for p in data:
        if not near_the_line(p, segments, starts, points, within):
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


def upper_envelope(spectra):
    """The highest of the spectra (each a (frequencies, values) pair) at each
    frequency of any of them; a spectrum between two of its points is the
    straight line joining them on log-log axes, and nothing outside its
    range."""
    def value_at(fn, values, x):
        i = bisect.bisect_left(fn, x)
        if i < len(fn) and fn[i] == x:
            return values[i] if values[i] > 0 else None
        if i == 0 or i == len(fn) or not (values[i - 1] > 0 and values[i] > 0):
            return None
        x0, x1, y0, y1 = fn[i - 1], fn[i], values[i - 1], values[i]
        return math.exp(math.log(y0) + math.log(x / x0) / math.log(x1 / x0) * math.log(y1 / y0))
    xs = sorted({x for fn, _ in spectra for x in fn})
    ys = []
    for x in xs:
        found = [v for v in (value_at(fn, values, x) for fn, values in spectra) if v is not None]
        ys.append(max(found) if found else math.nan)
    return xs, ys


RESERVED_CURVES = ("requirement", "tolerance", "envelope")


def overlay_faults(page, folders, spectra):
    """One overlay per channel name, each holding every record of that
    channel by its folder's name (a channel's by its record's folder), and
    its envelope when it has several."""
    faults = []
    overlays = [c for c in page.charts if c.record is None]
    channels = {name: run["record"]["channel"] or "" for name, (_, run) in folders.items()}
    if sorted(c.channel for c in overlays) != sorted(set(channels.values())):
        return ["overlays of channels %s for channels %s" % (sorted(c.channel for c in overlays),
                                                               sorted(set(channels.values())))]
    for chart in overlays:
        members = sorted(name for name, channel in channels.items() if channel == chart.channel)
        shown = {name: name.split("/")[0] if chart.channel else name for name in members}
        drawn = sorted(n for n in chart.curves if not n.startswith(RESERVED_CURVES))
        if drawn != sorted(shown.values()):
            faults.append("%s: curves %s for folders %s" % (chart.title, drawn, members))
            continue
        for name in members:
            faults += curve_faults(chart, shown[name], spectra[name]["fn_hz"], spectra[name]["abs_g"])
        if len(members) > 1:
            xs, ys = upper_envelope([(spectra[n]["fn_hz"], spectra[n]["abs_g"]) for n in members])
            faults += curve_faults(chart, "envelope", xs, ys)
        elif "envelope" in chart.curves:
            faults.append("%s: an envelope of one record" % chart.title)
    return faults


def report_faults(page, out):
    """Every curve of the page against its record's spectrum.csv: the
    overlays' absolute SRS and envelopes, each record's positive and
    negative SRS, its pseudo-velocity when computed and its fatigue sum."""
    folders = record_folders(out)
    spectra = {name: read_spectrum(folder) for name, (folder, _) in folders.items()}
    faults = overlay_faults(page, folders, spectra)
    for name in sorted(folders):
        s = spectra[name]
        fn = s["fn_hz"]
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
