#!/bin/sh
# libtarvelin as a C program's author meets it: the build installed into a
# fresh prefix, the example compiled with what pkg-config says and run on a
# record, its spectrum the one tarvelin-batch writes for the same samples.
# The installed library exports tarvelin_* alone, under its SONAME.
#
# Usage: installed_example_test.sh SOURCE_DIR BUILD_DIR
set -e
source=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "install failed"; }
pc=$(find "$prefix" -name tarvelin.pc)
[ -n "$pc" ] || fail "no tarvelin.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir tarvelin)
[ -f "$libdir/libtarvelin.so.1" ] || fail "pkg-config's libdir $libdir holds no libtarvelin.so.1"
[ "$(objdump -p "$libdir/libtarvelin.so.1" | awk '/SONAME/ {print $2}')" = libtarvelin.so.1 ] || fail "wrong SONAME"
others=$(nm -D --defined-only "$libdir/libtarvelin.so.1" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | grep -v '^tarvelin_' || true)
[ -z "$others" ] || fail "exported besides tarvelin_*: $others"

cc -std=c99 -Wall -Wextra -Werror "$source/examples/spectra_example.c" $(pkg-config --cflags --libs tarvelin) \
    -o "$scratch/example" || fail "the example does not build against the installed library"
LD_LIBRARY_PATH=$libdir "$scratch/example" "$source/examples/half_sine.txt" >"$scratch/example.out" ||
    fail "the example failed"
head -1 "$scratch/example.out" | grep -q "^libtarvelin $(pkg-config --modversion tarvelin): 97 frequencies, 1001 samples" ||
    fail "unexpected first line: $(head -1 "$scratch/example.out")"

# The same record through tarvelin-batch at the rate the example read.
mkdir "$scratch/batch"
"$prefix/bin/tarvelin-batch" --sample-rate=20000 --spectra=acceleration,reldisp -o "$scratch/batch/out" \
    "$source/examples/half_sine.txt" >/dev/null || fail "tarvelin-batch failed"
tail -n +3 "$scratch/example.out" >"$scratch/example.rows"
awk -F, 'NR > 1 {printf "%.6g,%.6g,%.6g,%.6g,%.6g\n", $1, $2, $3, $4, $8}' \
    "$scratch/batch/out/half_sine/spectrum.csv" >"$scratch/batch.rows"
diff "$scratch/batch.rows" "$scratch/example.rows" || fail "the example's spectrum is not tarvelin-batch's"
echo "installed library, pkg-config and example: ok"
