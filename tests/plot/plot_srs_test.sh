#!/bin/sh
# The plot program on real runs: the half-sine example run by the built
# tarvelin, a batch folder of two records and a two-channel record run by the
# built tarvelin-batch, and the folders it must refuse, with their statuses.
# Exits 77 (skipped) when gnuplot is not installed.
#
# Usage: plot_srs_test.sh TARVELIN TARVELIN_BATCH TARVELIN_PLOT SOURCE_DIR
set -e
program=$1
batch=$2
plot=$3
source=$4
command -v gnuplot >/dev/null 2>&1 || { echo "gnuplot not installed: skipped"; exit 77; }

fail() {
    echo "FAIL: $*"
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# $1 must be a PNG of some size and the SVG beside it an SVG.
check_images() {
    size=$(wc -c <"$1.png")
    [ "$size" -gt 1000 ] || fail "$1.png has $size bytes"
    [ "$(head -c 8 "$1.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$1.png is not a PNG"
    grep -q '<svg' "$1.svg" || fail "$1.svg is not an SVG"
}

# An interactive run, plotted to a base of its own.
mkdir "$work/single"
cp "$source/examples/half_sine.txt" "$work/single/"
# A new session has no controlling terminal, so the final key wait is skipped.
(cd "$work/single" && setsid -w "$program" <"$source/examples/half_sine.answers" >console.txt)
"$plot" "$work/single" "$work/plot" >"$work/single.list"
check_images "$work/plot"
printf '%s\n' "$work/plot.png" "$work/plot.svg" | diff - "$work/single.list" || fail "the single run's list of files"

# A batch: two records of one channel and one of two channels, each run
# folder plotted into itself, the files listed in the folders' order.
mkdir "$work/batch"
cp "$source/examples/half_sine.txt" "$source/examples/sawtooth.txt" "$work/batch/"
awk 'BEGIN { print "time,ax,ay" } { print $1 "," $2 "," $2 / 2 }' "$source/examples/half_sine.txt" \
    >"$work/batch/two.csv"
(cd "$work/batch" && "$batch" --quiet -o out half_sine.txt sawtooth.txt two.csv) || fail "tarvelin-batch failed"
(cd "$work/batch" && "$plot" out >plotted.list) || fail "the batch folder was not plotted"
for run in half_sine sawtooth two/ax two/ay; do
    check_images "$work/batch/out/$run/srs_plot"
    printf 'out/%s/srs_plot.png\nout/%s/srs_plot.svg\n' "$run" "$run"
done | diff - "$work/batch/plotted.list" || fail "the batch's list of files"
[ ! -e "$work/batch/out/two/srs_plot.png" ] || fail "the two-channel record's own folder got a plot"
grep -q 'two.csv, channel ay,' "$work/batch/out/two/ay/srs_plot.svg" || fail "the channel's title does not name it"

# Folders to refuse: each case is a status, a word of the message, then the
# arguments; OUTPUT_BASE is refused for a batch folder, which has no single run.
mkdir -p "$work/empty/record/channel" "$work/no_fatigue" "$work/no_srs2" "$work/broken_batch"
cp "$work/single/srs.out" "$work/single/srs2.txt" "$work/no_fatigue/"
cp "$work/single/srs.out" "$work/single/time_history_fatigue_Q10_b6p4.txt" "$work/no_srs2/"
cp -r "$work/batch/out/half_sine" "$work/no_srs2" "$work/broken_batch/"
# Without gnuplot on the PATH, with every other tool the script needs.
mkdir "$work/bin"
for tool in sh sed awk ls head basename dirname cat; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
while read -r status word args; do
    set -- $args
    code=0
    "$plot" "$@" >"$work/out.txt" 2>"$work/err.txt" || code=$?
    [ "$code" = "$status" ] || fail "'$args': status $code, not $status"
    grep -q -- "$word" "$work/err.txt" || fail "'$args': '$word' not in: $(cat "$work/err.txt")"
done <<EOF
2 neither $work/empty
2 no.folder $work/missing
2 fatigue $work/no_fatigue
2 srs2.txt $work/no_srs2
2 srs2.txt $work/broken_batch
2 OUTPUT_BASE $work/batch/out $work/plot
2 Usage:
2 unknown --colour
EOF
[ -s "$work/broken_batch/half_sine/srs_plot.png" ] || fail "a broken run stopped the batch's other plots"
code=0
PATH=$work/bin "$plot" "$work/single" 2>"$work/err.txt" || code=$?
[ "$code" = 3 ] && grep -q 'gnuplot is not installed' "$work/err.txt" ||
    fail "without gnuplot: status $code, $(cat "$work/err.txt")"

# --help and --version, the version the project's, from the build and from
# the source tree alike.
version=$(sed -n 's/^project(tarvelin VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$("$plot" --version)" = "$(basename "$plot") $version" ] || fail "--version: $("$plot" --version)"
[ "$("$source/scripts/plot_srs.sh" --version)" = "plot_srs.sh $version" ] || fail "the source's --version"
"$plot" --help | grep -q BATCH_DIR || fail "--help does not describe a batch folder"
echo "plot: a run, a batch folder of 4 runs and the refusals checked"
