#!/usr/bin/env python3
"""Writes docs/validation.md and its figure from the numbers of srs_validation.

Usage: make_validation.py DRIVER WORK_DIR DOCS_DIR

DRIVER is the built srs_validation program, WORK_DIR a scratch directory for
its tables and the plot's data, DOCS_DIR the folder that receives
validation.md and validation.png. Needs gnuplot on the PATH.
"""

import csv
import math
import os
import subprocess
import sys

AMPLITUDE = 100.0
RATIOS = (0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.125)
# A reference below this is a node of the spectrum (a residual that cancels),
# where a relative error says nothing.
NEGLIGIBLE = 1e-6 * AMPLITUDE


def read_rows(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for row in rows:
        for key in row:
            row[key] = float(row[key])
    return rows


def relative(value, reference):
    if reference < NEGLIGIBLE:
        return None
    return (value - reference) / reference


def worst(errors):
    """The error of largest magnitude, sign kept; None when none counts."""
    errors = [e for e in errors if e is not None]
    return max(errors, key=abs) if errors else None


def algorithm_error(row, algo, reference):
    return worst([relative(row[algo + "_pos"], row[reference + "_pos"]),
                  relative(row[algo + "_neg"], row[reference + "_neg"])])


def peak_error(row, algo, reference, sign):
    return relative(row[algo + "_" + sign], row[reference + "_" + sign])


def between_samples_error(row):
    return worst([relative(row["sampled_pos"], row["anywhere_pos"]),
                  relative(row["sampled_neg"], row["anywhere_neg"])])


def bound(ratio):
    return 1.0 - math.cos(math.pi * ratio)


def fmt(value):
    if value is None:
        return "—"
    if value == 0.0:
        return "0"
    return "%+.2e" % value


def ratio_text(ratio):
    return ("%.3f" % ratio).rstrip("0")


def rate_text(sr):
    return "%g k" % (sr / 1000) if sr < 1e6 else "%g M" % (sr / 1e6)


def select(rows, **fields):
    return [r for r in rows if all(r[k] == v for k, v in fields.items())]


def sample_table(points, damp):
    """Algorithm error against the exact response at the sample instants."""
    ratios = sorted({r["ratio"] for r in points})
    lines = ["| fn/sr | Kelly-Richman, positive | Kelly-Richman, negative | "
             "Smallwood, positive | Smallwood, negative |",
             "|---|---|---|---|---|"]
    for ratio in ratios:
        rows = select(points, ratio=ratio, damp=damp)
        cells = [fmt(worst([peak_error(r, algo, "sampled", sign) for r in rows]))
                 for algo in ("kr", "sw") for sign in ("pos", "neg")]
        lines.append("| %s | %s |" % (ratio_text(ratio), " | ".join(cells)))
    return "\n".join(lines)


def between_table(points):
    ratios = sorted({r["ratio"] for r in points})
    lines = ["| fn/sr | largest loss, ζ = 0 | largest loss, ζ = 0.05 | bound 1 − cos(π·fn/sr) |",
             "|---|---|---|---|"]
    for ratio in ratios:
        cells = [fmt(worst([between_samples_error(r) for r in select(points, ratio=ratio, damp=d)]))
                 for d in (0.0, 0.05)]
        lines.append("| %s | %s | %s | %.2e |" % (ratio_text(ratio), cells[0], cells[1], bound(ratio)))
    return "\n".join(lines)


def closed_form_table(points, sign):
    rates = sorted({r["sr"] for r in points})
    ratios = sorted({r["ratio"] for r in points})
    head = "| fn/sr | " + " | ".join(
        "%s: KR | %s: SW" % (rate_text(sr), rate_text(sr)) for sr in rates) + " | −(1 − cos(π·fn/sr)) |"
    lines = [head, "|---" * (2 * len(rates) + 2) + "|"]
    for ratio in ratios:
        cells = []
        for sr in rates:
            row = select(points, ratio=ratio, sr=sr, damp=0.0)[0]
            cells += [fmt(peak_error(row, algo, "closed", sign)) for algo in ("kr", "sw")]
        lines.append("| %s | %s | %+.2e |" % (ratio_text(ratio), " | ".join(cells), -bound(ratio)))
    return "\n".join(lines)


def write_plot_data(curves, spectrum, work):
    errors_path = os.path.join(work, "error_curves.dat")
    with open(errors_path, "w") as f:
        f.write("# fn/sr  |KR| z=0  |KR| z=0.05  |between| z=0.05  bound  |SW vs closed| z=0\n")
        for ratio in sorted({r["ratio"] for r in curves}):
            undamped = select(curves, ratio=ratio, damp=0.0)[0]
            damped = select(curves, ratio=ratio, damp=0.05)[0]
            values = [algorithm_error(undamped, "kr", "sampled"),
                      algorithm_error(damped, "kr", "sampled"),
                      between_samples_error(damped),
                      bound(ratio),
                      algorithm_error(undamped, "sw", "closed")]
            f.write("%.6g %s\n" % (ratio, " ".join(
                "NaN" if v is None else "%.6e" % abs(v) for v in values)))
    spectrum_path = os.path.join(work, "spectrum.dat")
    with open(spectrum_path, "w") as f:
        f.write("# fn closed_pos closed_neg kr_pos kr_neg sw_pos sw_neg\n")
        for row in spectrum:
            f.write(" ".join("%.9g" % row[k] for k in
                             ("fn", "closed_pos", "closed_neg", "kr_pos", "kr_neg",
                              "sw_pos", "sw_neg")) + "\n")
    return errors_path, spectrum_path


GNUPLOT = r"""
set terminal pngcairo size 1200,520 font "DejaVu Sans,10"
set output '{png}'
set multiplot layout 1,2
set logscale xy
set grid xtics ytics mxtics mytics lw 0.5 lc rgb '#dddddd'
set key inside top left opaque box lw 0.5 samplen 3
set format y "%g"
set title "Undamped half-sine 100 G, 11 ms, 10000 samples/s"
set xlabel "natural frequency (Hz)"
set ylabel "peak acceleration (G)"
set xrange [1:2000]
set yrange [1:1000]
plot '{spectrum}' u 1:2 w l lw 2 lc rgb '#444444' t 'closed form, positive', \
     '' u 1:3 w l lw 2 dt 2 lc rgb '#444444' t 'closed form, negative', \
     '' u 1:4 w p pt 6 ps 0.6 lc rgb '#d62728' t 'Kelly-Richman, positive', \
     '' u 1:5 w p pt 4 ps 0.6 lc rgb '#ff9896' t 'Kelly-Richman, negative', \
     '' u 1:6 w p pt 7 ps 0.4 lc rgb '#1f77b4' t 'Smallwood, positive', \
     '' u 1:7 w p pt 5 ps 0.4 lc rgb '#aec7e8' t 'Smallwood, negative'
set title "Relative error by fn/sr, 100000 samples/s"
set xlabel "fn / sr"
set ylabel "|relative error|"
set xrange [0.001:0.125]
set yrange [1e-7:0.2]
set format y "10^{{%L}}"
plot '{errors}' u 1:2 w lp pt 6 ps 0.5 lc rgb '#d62728' t 'Kelly-Richman vs exact at samples, ζ = 0', \
     '' u 1:3 w lp pt 4 ps 0.5 lc rgb '#ff7f0e' t 'Kelly-Richman vs exact at samples, ζ = 0.05', \
     '' u 1:6 w lp pt 7 ps 0.4 lc rgb '#1f77b4' t 'Smallwood vs closed form, ζ = 0', \
     '' u 1:4 w lp pt 2 ps 0.5 lc rgb '#2ca02c' t 'exact: peak between samples missed, ζ = 0.05', \
     '' u 1:5 w l lw 2 dt 2 lc rgb '#000000' t 'bound 1 − cos(π·fn/sr)'
unset multiplot
"""


def draw(errors_path, spectrum_path, work, png):
    script = os.path.join(work, "validation.gp")
    with open(script, "w") as f:
        f.write(GNUPLOT.format(png=png, spectrum=spectrum_path, errors=errors_path))
    subprocess.run(["gnuplot", script], check=True)


REPORT = """# Validation of the two filter sets

This report is written by `make validate` (docs/validation/make_validation.py,
driving docs/validation/srs_validation.cpp, which links the program's own
engine); do not edit it by hand. Every number below comes from the same
coefficient routine, channel step and residual pass that a run uses, on one
natural frequency at a time and with full double precision kept in the peaks
(the result files print five significant digits).

The test record is a 100 G, 11 ms half-sine pulse, a(t) = 100 sin(π t / T)
for 0 ≤ t ≤ T = 0.011 s, sampled at 1000, 10000, 100000 and 1000000
samples/s (11, 110, 1100 and 11000 steps per pulse, so the last sample falls
on the pulse's end) and followed, as in every run, by the zero-input ring-down
of 1.2 natural periods. The natural frequency of each point is fn = (fn/sr)·sr.

## The equation of motion

With z the displacement of the mass relative to the base and a(t) the base
acceleration, a single-degree-of-freedom oscillator of natural frequency
fn (ωn = 2π fn) and damping ratio ζ obeys

    z'' + 2ζωn z' + ωn² z = −a(t),

and the absolute acceleration of the mass, the quantity of the spectrum, is
y = −2ζωn z' − ωn² z. Equivalently, from rest,
y'' + 2ζωn y' + ωn² y = 2ζωn a' + ωn² a: the transfer function from base to
mass acceleration is H(s) = (2ζωn s + ωn²) / (s² + 2ζωn s + ωn²).

## Reference (a): the closed-form undamped half-sine spectrum

For ζ = 0, write r = 1 / (2 fn T), the ratio of the pulse's frequency
Ω = π/T to ωn. While the pulse lasts

    y(t) = A / (1 − r²) · (sin Ωt − r sin ωn t),       0 ≤ t ≤ T.

Its slope vanishes where cos Ωt = cos ωn t. The turning points inside the pulse
are ωn t = 2πn / (1 + r), with

    y = A / (1 − r) · sin(2πn r / (1 + r)),   n = 1 … ⌊(1 + r) / (2r)⌋,

which exist only for r < 1, that is fn·T > 0.5; the family ωn t = 2πn / (1 − r)
gives A / (1 + r) · sin(…), always smaller. After the pulse the mass swings
freely; from y(T) and y'(T) its amplitude is

    R = 2 A r |cos(π / (2r))| / |1 − r²| = A · 4 fnT |cos(π fnT)| / |4 (fnT)² − 1|.

So:

- fn·T ≤ 0.5 (r ≥ 1): the largest positive response is the residual one,
  positive peak = R;
- fn·T > 0.5 (r < 1): positive peak = max(A / (1 − r) · max_n sin(2πn r / (1 + r)), R),
  the primary maximum for every fn·T above 0.5;
- the negative peak is R in both cases (inside the pulse y is never negative
  except at its end, and |y(T)| ≤ R);
- at resonance (r = 1) both are A π / 2.

## Reference (b): the exact response to the sampled record

A run knows the record only at its samples. Taken as straight lines between
them (first-order hold), each step of length h = 1/sr has a(τ) = p + q τ with
p = x_k and q = (x_(k+1) − x_k) / h. Then z_p = c0 + c1 τ with

    c1 = −q / ωn²,    c0 = −p / ωn² + 2ζ q / ωn³

is a particular solution, and w = z − z_p rings freely. With σ = ζωn and
ωd = ωn √(1 − ζ²):

    w(h)  = e^(−σh) [w0 cos ωd h + (w0' + σ w0) / ωd · sin ωd h]
    w'(h) = e^(−σh) [w0' cos ωd h − (σ w0' + ωn² w0) / ωd · sin ωd h]
    z_(k+1) = w(h) + c0 + c1 h,   z'_(k+1) = w'(h) + c1,   w0 = z_k − c0,   w0' = z'_k − c1
    y_k = −2σ z'_k − ωn² z_k.

Inside a step the response is the input plus the free part,

    y(τ) = p + q τ + e^(−στ) (α cos ωd τ + β sin ωd τ),

with α = −2σ w0' − ωn² w0 and β = 2σ (σ w0' + ωn² w0)/ωd − ωn² (w0' + σ w0)/ωd,
so its peaks between samples are found where y'(τ) changes sign. The oracle
(tests/unit/shock_oracle.h) steps this solution in long double, giving the
extremes **at the sample instants** (what any recursive filter can at best
return) and **anywhere in time** (what the oscillator really reaches).

What the two filter sets are, in these terms:

- **Smallwood** is the ramp-invariant (first-order-hold) discretisation of
  H(s). Since H(s)/s² = 1/s² − 1/(s² + 2σs + ωn²), the response to a unit ramp
  is t − e^(−σt) sin(ωd t)/ωd, and H(z) = (1 − z⁻¹)² / (h z⁻¹) · Z{{ramp response}}
  gives exactly b1 = 1 − S, b2 = 2(S − C), b3 = E² − S, a1 = 2C, a2 = −E², with
  E = e^(−σh), C = E cos ωd h, S = E sin(ωd h) / (ωd h). It is exact at the samples
  for a piecewise-linear record.
- **Kelly-Richman** is the impulse-invariant discretisation: y_k = h Σ g(jh) x_(k−j),
  the convolution with the impulse response
  g(t) = e^(−σt) [2σ cos ωd t + (ωn² − 2σ²)/ωd · sin ωd t] by the rectangle rule,
  which gives b1 = 2σh and b2 = ωn h E [(ωn/ωd)(1 − 2ζ²) sin ωd h − 2ζ cos ωd h].

## Algorithm error: against the exact response at the sample instants

Relative error (computed − exact) / exact of the positive and of the negative
peak, the largest in magnitude over the four sample rates, sign kept.

Undamped (ζ = 0):

{sample_table_0}

ζ = 0.05 (Q = 10):

{sample_table_5}

Smallwood agrees with the exact solution to rounding (below 1e-10) at every
point and for both dampings, as its derivation says it must: all of its error
against the true spectrum comes from the record and from the sample instants,
none from the filter. Kelly-Richman adds an error of its own. Undamped, its
size is about (π·fn/sr)²/3, too high on residual peaks and too low on peaks
reached while the pulse lasts (the positive peak above fn·T = 0.5). With
damping, peaks reached while the pulse lasts also gain a first-order part of
about +ζωn·h = +2πζ·fn/sr, the rectangle rule's half-step error on the
g(0) = 2σ term, which dominates the positive peak below fn/sr ≈ 0.05.

## Peak between samples

A filter returns the response at the sample instants only. A sinusoid of
frequency fn sampled at sr can have its crest half a step from the nearest
sample, where it is cos(π·fn/sr) of the crest: the sampled peak is low by at
most 1 − cos(π·fn/sr). Largest loss of the exact sampled peaks against the exact
continuous ones, over the four sample rates:

{between_table}

## Against the closed form (undamped)

Relative error of each algorithm's undamped spectrum against reference (a), by
sample rate (KR Kelly-Richman, SW Smallwood; fn = (fn/sr)·sr, so each column
covers other natural frequencies). A "—" marks a node of the residual spectrum
(R = 0 where cos(π fn T) = 0, fn·T = 5.5 here) where no relative error exists.
This error adds up three parts: the record's own (straight lines between
samples instead of the sine lose about (π/N)²/12 of the pulse for N steps per
pulse, −0.68 % at 1000 samples/s, 11 steps), the peak between samples (never
more than 1 − cos(π·fn/sr), last column) and the algorithm's own (above).

Positive peak:

{pos_closed}

Negative peak:

{neg_closed}

## Figure

![Spectra and errors](validation.png)

Left: the undamped spectrum at 10000 samples/s, both algorithms against the
closed form. Right: at 100000 samples/s, the algorithm error of Kelly-Richman,
the loss between samples of the exact response and the bound 1 − cos(π·fn/sr),
and the total error of Smallwood against the closed form (its own error against
the exact sampled response, below 1e-12, lies off the chart).

## Summary

{summary}

## The relative spectra

Beside the absolute acceleration, a run can follow the relative displacement
z, the relative velocity z' and the pseudo-velocity ωn·z (m, m/s and m/s, with
1 G = 9.80665 m/s²). Whichever filter set steps the acceleration, these come
from the ramp-invariant discretisation of the equation of motion in the state
(z, z'): over a step in which the record runs in a straight line,

    (z, z')_(k+1) = Φ (z, z')_k + Γ0 a_k + Γ1 a_(k+1),

exactly, Φ = e^(Ah) the transition matrix and Γ0, Γ1 its integrals against the
two halves of the ramp (engine/relative_coefficients.cpp). They are formed
from power series below ωn·h = 2 and closed forms above, and stepped as
(z, z') + ((Φ − I)(z, z') + Γ0 a_k + Γ1 a_(k+1)): a low frequency at a high
sample rate has Φ within 1e-14 of I, and Φ stored whole would lose the digits
that move the state. The pseudo-velocity's peaks are ωn times the
displacement's.

Two records, each followed by the ring-down of 1.2 natural periods: the
half-sine above at 10000 and 100000 samples/s, and a held step, the record
0, A, …, A (A = 100 G for two natural periods, at 10000 samples/s), whose
response is known in closed form at any instant: with ρ the response to a
unit ramp, ρ(t) = (t − 2ζ/ωn + e^(−ζωn t)(2ζ/ωn cos ωd t + (2ζ² − 1)/ωd sin ωd t))/ωn²,
the input is A/h times four ramps (up at 0 and h, down after the hold), so
z(t) = −(A/h)(ρ(t) − ρ(t − h) − ρ(t − T) + ρ(t − T − h)), and z' the same with
ρ' (tests/unit/shock_oracle.h, in long double). For the half-sine the exact
response at the samples is reference (b), which steps z and z' too.

Relative error against the exact response at the sample instants, the
largest in magnitude over both records, both dampings (0 and 0.05) and both
peaks ("—": only nodes, a peak below 1e-6 of the other):

{relative_exact}

Against the closed forms. Undamped, y = −ωn² z, so reference (a) gives the
half-sine's displacement spectrum (the positive acceleration peak is the
most negative z); the velocity during the pulse is
z'(t) = −A r / (ωn (1 − r²)) · (cos(r ωn t) − cos ωn t), whose extremes are
found on a fine grid of the closed form, and after it a free vibration of
amplitude R/ωn. Relative error by sample rate, the larger in magnitude of the two peaks:

{relative_half_sine}

The held step against the ideal step a = A for t ≥ 0, on the side it drives
the mass: z is most negative at ωd t = π, −(1 + e^(−ζπ/√(1 − ζ²))) A/ωn², and
z' at ωd t = atan2(√(1 − ζ²), ζ), −(A/ωn) e^(−ζ atan2(√(1 − ζ²), ζ)/√(1 − ζ²)).
The record rises over one step instead of at once, which lowers the
excursion by about (π·fn/sr)²/3 for the displacement and twice that for the
velocity, and the peak falls between samples:

{relative_step}

At a low natural frequency and a high sample rate (the half-sine at
1000000 samples/s, ωn·h = 6.3e-6 at 1 Hz), the diagonal of Φ differs from 1
by 2e-11, and Φ − I is formed and stepped as such: the relative spectra
keep their agreement with the exact response at the samples there. The
acceleration's filter, whose a1 = 2E cos(ωd h) differs from 2 by about
(ωn h)² alone, does not. Relative error against the exact response at the
samples, the larger in magnitude of the two peaks (for the acceleration,
its positive peak):

{relative_low}

{relative_summary}
"""


def summary(points):
    def worst_over(algo, reference, damp, ratio_max):
        return worst([algorithm_error(r, algo, reference)
                      for r in points if r["damp"] == damp and r["ratio"] <= ratio_max])
    lines = []
    for limit in (0.01, 0.05, 0.125):
        lines.append("- fn/sr ≤ %s: Kelly-Richman's own error at most %s (ζ = 0) and %s "
                     "(ζ = 0.05); Smallwood's at most %s; peak between samples at most %.2e."
                     % (ratio_text(limit),
                        fmt(worst_over("kr", "sampled", 0.0, limit)),
                        fmt(worst_over("kr", "sampled", 0.05, limit)),
                        fmt(worst([worst_over("sw", "sampled", d, limit) for d in (0.0, 0.05)])),
                        bound(limit)))
    lines.append("- With the grid's last frequency just above sr/8, the spectrum can read up to "
                 "%.1f %% low from sampling alone, whichever algorithm; sample at ten times the "
                 "highest frequency of interest (fn/sr ≤ 0.1, %.1f %%) or more for 5 %% accuracy."
                 % (100 * bound(0.125), 100 * bound(0.1)))
    return "\n".join(lines)


SPECTRA = (("reldisp", "relative displacement"), ("relvel", "relative velocity"), ("pvss", "pseudo-velocity"))


def read_relative(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for row in rows:
        for key in row:
            if key != "shape":
                row[key] = float(row[key])
    return rows


def relative_to(row, q, reference, sign):
    """Relative error of spectrum q's peak against a reference column; None
    at a node (a reference below 1e-6 of the row's larger one) or where the
    reference has no value."""
    ref = row["%s_%s_%s" % (q, reference, sign)]
    if math.isnan(ref):
        return None
    scale = max(v for v in (row["%s_%s_pos" % (q, reference)], row["%s_%s_neg" % (q, reference)])
                if not math.isnan(v))
    if ref < 1e-6 * scale:
        return None
    return (row["%s_%s" % (q, sign)] - ref) / ref


def relative_exact_table(rows):
    lines = ["| fn/sr | " + " | ".join(name for _, name in SPECTRA) + " |",
             "|---|" + "---|" * len(SPECTRA)]
    for ratio in RATIOS:
        cells = []
        for q, _ in SPECTRA:
            cells.append(fmt(worst([relative_to(r, q, "exact", sign)
                                    for r in rows if r["ratio"] == ratio for sign in ("pos", "neg")])))
        lines.append("| %s | %s |" % (ratio_text(ratio), " | ".join(cells)))
    return "\n".join(lines)


def relative_half_sine_table(rows):
    rates = sorted({r["sr"] for r in rows if r["shape"] == "half_sine"})
    head = ["%s: %s" % (rate_text(sr), q) for sr in rates for q, _ in SPECTRA]
    lines = ["| fn/sr | " + " | ".join(head) + " | −(1 − cos(π·fn/sr)) |", "|---|" + "---|" * (len(head) + 1)]
    for ratio in RATIOS:
        cells = []
        for sr in rates:
            row = [r for r in rows if r["shape"] == "half_sine" and r["sr"] == sr and r["ratio"] == ratio
                   and r["damp"] == 0.0][0]
            cells += [fmt(worst([relative_to(row, q, "closed", sign) for sign in ("pos", "neg")]))
                      for q, _ in SPECTRA]
        lines.append("| %s | %s | %+.2e |" % (ratio_text(ratio), " | ".join(cells), -bound(ratio)))
    return "\n".join(lines)


def relative_step_table(rows):
    head = ["ζ = %s: %s" % (("0" if d == 0.0 else "%.2f" % d), q) for d in (0.0, 0.05) for q, _ in SPECTRA]
    lines = ["| fn/sr | " + " | ".join(head) + " | −(1 − cos(π·fn/sr)) |", "|---|" + "---|" * (len(head) + 1)]
    for ratio in RATIOS:
        cells = []
        for damp in (0.0, 0.05):
            row = [r for r in rows if r["shape"] == "step" and r["ratio"] == ratio and r["damp"] == damp][0]
            cells += [fmt(relative_to(row, q, "closed", "neg")) for q, _ in SPECTRA]
        lines.append("| %s | %s | %+.2e |" % (ratio_text(ratio), " | ".join(cells), -bound(ratio)))
    return "\n".join(lines)


def relative_low_table(rows):
    lines = ["| fn | ζ | " + " | ".join(name for _, name in SPECTRA) + " | Smallwood's acceleration |",
             "|---|---|" + "---|" * (len(SPECTRA) + 1)]
    for r in [r for r in rows if r["shape"] == "low"]:
        cells = [fmt(worst([relative_to(r, q, "exact", sign) for sign in ("pos", "neg")])) for q, _ in SPECTRA]
        cells.append(fmt((r["sw_pos"] - r["sw_exact_pos"]) / r["sw_exact_pos"]))
        lines.append("| %g Hz | %s | %s |" % (r["fn"], "0" if r["damp"] == 0.0 else "%.2f" % r["damp"],
                                               " | ".join(cells)))
    return "\n".join(lines)


def relative_summary(rows):
    exact = worst([relative_to(r, q, "exact", sign) for r in rows if r["shape"] != "low"
                   for q, _ in SPECTRA for sign in ("pos", "neg")])

    def closed(shape):
        return fmt(worst([relative_to(r, q, "closed", sign) for r in rows
                          if r["shape"] == shape and r["ratio"] <= 0.01
                          for q, _ in SPECTRA for sign in ("pos", "neg")]))
    return ("- Each relative spectrum agrees with the exact response at the samples to %s at worst, "
            "over both records, both dampings and every fn/sr: rounding alone, as Smallwood's "
            "acceleration does.\n"
            "- Against the closed forms, up to fn/sr = 0.01: the half-sine's at most %s, within the "
            "peak between samples (%.2e at 0.01) and the record's own straight lines; the held "
            "step's at most %s, its one-step rise added. Above, they follow the acceleration's "
            "bound 1 − cos(π·fn/sr)." % (fmt(exact), closed("half_sine"), bound(0.01), closed("step")))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    driver, work, docs = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    points_path = os.path.join(work, "points.tsv")
    curves_path = os.path.join(work, "curves.tsv")
    spectrum_path = os.path.join(work, "spectrum.tsv")
    relative_path = os.path.join(work, "relative.tsv")
    subprocess.run([driver, points_path, curves_path, spectrum_path, relative_path], check=True,
                   stdout=subprocess.DEVNULL)
    relative_rows = read_relative(relative_path)
    points = read_rows(points_path)
    errors_dat, spectrum_dat = write_plot_data(read_rows(curves_path), read_rows(spectrum_path), work)
    draw(errors_dat, spectrum_dat, work, os.path.join(docs, "validation.png"))
    report = REPORT.format(sample_table_0=sample_table(points, 0.0),
                           sample_table_5=sample_table(points, 0.05),
                           between_table=between_table(points),
                           pos_closed=closed_form_table(points, "pos"),
                           neg_closed=closed_form_table(points, "neg"),
                           summary=summary(points),
                           relative_exact=relative_exact_table(relative_rows),
                           relative_half_sine=relative_half_sine_table(relative_rows),
                           relative_step=relative_step_table(relative_rows),
                           relative_low=relative_low_table(relative_rows),
                           relative_summary=relative_summary(relative_rows))
    with open(os.path.join(docs, "validation.md"), "w", newline="\n") as f:
        f.write(report)


if __name__ == "__main__":
    main()
