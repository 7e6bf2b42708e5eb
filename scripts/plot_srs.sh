#!/bin/sh
# Draws the spectra of finished runs with gnuplot; installed as tarvelin-plot
# (see its manual page, man/tarvelin-plot.1).
#
# Usage: plot_srs.sh RUN_DIR [OUTPUT_BASE]
#        plot_srs.sh BATCH_DIR
#
# RUN_DIR holds a finished run's srs.out, srs2.txt and fatigue spectrum file
# (time_history_fatigue_Q..._b....txt; the newest when there are several).
# Writes OUTPUT_BASE.png and OUTPUT_BASE.svg, by default RUN_DIR/srs_plot:
# the positive and negative spectra on log-log axes above the fatigue
# spectrum. BATCH_DIR is a tarvelin-batch output folder: every run folder in
# it, BATCH_DIR/<record>/ or BATCH_DIR/<record>/<channel>/, gets its own
# srs_plot.png and .svg. The files written are listed on standard output.
# Exits 3 when gnuplot is missing (scripts/ensure-plot-tools installs it)
# and 2 when a file of a run is missing or the folder holds no run.
set -e

me=$(basename "$0")
# The build and the install put the project's version here; run from the
# source tree the script reads it from CMakeLists.txt beside it.
version='@TARVELIN_VERSION@'
case $version in
@*) version=$(sed -n 's/^project(tarvelin VERSION \([^ )]*\).*/\1/p' \
        "$(dirname "$0")/../CMakeLists.txt" 2>/dev/null) || true
    version=${version:-unknown} ;;
esac

usage() {
    cat <<EOF
Usage: $me RUN_DIR [OUTPUT_BASE]
       $me BATCH_DIR
Plots the shock response spectrum and the fatigue response spectrum of a
finished tarvelin or tarvelin-batch run with gnuplot, into PNG and SVG.

RUN_DIR      a run's folder: srs.out, srs2.txt and its
             time_history_fatigue_Q*_b*.txt; the plot goes to
             OUTPUT_BASE.png and OUTPUT_BASE.svg (default RUN_DIR/srs_plot)
BATCH_DIR    a tarvelin-batch output folder (its -o DIR): each run folder
             in it, BATCH_DIR/<record>/ and BATCH_DIR/<record>/<channel>/,
             gets its own srs_plot.png and srs_plot.svg

Options:
  -h, --help     this help, then exit
      --version  the version, then exit

The files written are listed on standard output, one a line.
Exit status: 0 plotted, 1 gnuplot failed, 2 usage error, a missing file
or no run in the folder, 3 gnuplot is not installed.
EOF
}

case ${1-} in
-h | --help) usage; exit 0 ;;
--version) echo "$me $version"; exit 0 ;;
--) shift ;;
-?*) echo "$me: unknown option '$1' (--help lists the usage)" >&2; exit 2 ;;
esac
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
    usage >&2
    exit 2
fi
dir=$1

command -v gnuplot >/dev/null 2>&1 || {
    echo "$me: gnuplot is not installed (on Debian: apt install gnuplot-nox)" >&2
    exit 3
}

# Single quotes end a gnuplot string; double them inside the texts.
quote() { printf "%s" "$1" | sed "s/'/''/g"; }

# The run in folder $1 into $2.png and $2.svg; says why and returns 2 when a
# file of the run is missing.
plot_run() {
    run=$1
    out=$2
    for f in srs.out srs2.txt; do
        [ -s "$run/$f" ] || { echo "$me: no $f in $run" >&2; return 2; }
    done
    fatigue=$(ls -t "$run"/time_history_fatigue_Q*_b*.txt 2>/dev/null | head -n 1)
    [ -n "$fatigue" ] || { echo "$me: no fatigue spectrum file in $run" >&2; return 2; }

    # The report's own lines: "  Input file =NAME " and "  damp=VALUE ".
    input=$(sed -n 's/^  Input file =\(.*\) $/\1/p' "$run/srs.out" | head -n 1)
    damp=$(sed -n 's/^  damp=\([^ ]*\) *$/\1/p' "$run/srs.out" | head -n 1)
    q=$(awk -v d="$damp" 'BEGIN { if (d + 0 > 0) printf "%.4g", 1 / (2 * d); else print "inf" }')
    b=$(basename "$fatigue" .txt | sed 's/.*_b//; s/p4$/.4/')
    # A batch's channel runs share the record's input name; run.json names
    # the channel (its column's header), which the title then gives too.
    channel=$(sed -n 's/^ *"channel": "\(.*\)",\{0,1\} *$/\1/p' "$run/run.json" 2>/dev/null | head -n 1)
    title="Shock response spectrum of $(quote "$input")${channel:+, channel $(quote "$channel")}"
    title="$title, damping ratio $damp (Q = $q)"

    {
        echo "set terminal pngcairo size 900,800 font 'DejaVu Sans,10'"
        echo "set output '$(quote "$out.png")'"
        plot_commands
        echo "set terminal svg size 900,800 font 'DejaVu Sans,10'"
        echo "set output '$(quote "$out.svg")'"
        plot_commands
    } | gnuplot || { echo "$me: gnuplot could not plot $run" >&2; return 1; }
    echo "$out.png"
    echo "$out.svg"
}

plot_commands() {
    cat <<EOF
set termoption noenhanced
set multiplot layout 2,1
set logscale xy
set autoscale xfix
set grid xtics ytics mxtics mytics lc rgb '#cccccc'
set key top left box opaque
set xlabel 'natural frequency (Hz)'
set ylabel 'peak acceleration (G)'
set title '$title'
plot '$(quote "$run/srs2.txt")' using 1:2 with linespoints pt 7 ps 0.4 lw 1.5 lc rgb '#1f77b4' title 'positive', \
     '' using 1:3 with linespoints pt 5 ps 0.4 lw 1.5 lc rgb '#d62728' title 'negative'
set ylabel 'fatigue sum (G^b)'
set title 'Fatigue response spectrum, b = $b'
plot '$(quote "$fatigue")' using 1:2 with linespoints pt 7 ps 0.4 lw 1.5 lc rgb '#2ca02c' title 'sum of crest^b'
unset multiplot
EOF
}

# A folder is a run when it holds the report; a batch folder holds runs one
# level down (a record) or two (a record's channels).
if [ -e "$dir/srs.out" ]; then
    plot_run "$dir" "${2:-$dir/srs_plot}"
    exit
fi
[ -d "$dir" ] || { echo "$me: no folder $dir" >&2; exit 2; }
[ $# -eq 1 ] || {
    echo "$me: $dir is not a run's folder (no srs.out); OUTPUT_BASE is only for a single run" >&2
    exit 2
}
status=0
runs=0
for record in "$dir"/*/; do
    record=${record%/}
    if [ -e "$record/srs.out" ]; then
        runs=$((runs + 1))
        plot_run "$record" "$record/srs_plot" || status=$?
        continue
    fi
    for channel_dir in "$record"/*/; do
        channel_dir=${channel_dir%/}
        [ -e "$channel_dir/srs.out" ] || continue
        runs=$((runs + 1))
        plot_run "$channel_dir" "$channel_dir/srs_plot" || status=$?
    done
done
[ "$runs" -gt 0 ] || {
    echo "$me: $dir is neither a run's folder (no srs.out) nor a batch folder holding runs" \
        "(no <record>/srs.out or <record>/<channel>/srs.out)" >&2
    exit 2
}
exit "$status"
