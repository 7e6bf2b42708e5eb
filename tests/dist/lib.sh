# Helpers shared by the packaging tests; sourced, with $source set to the
# source tree.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The version the build folder $1 was configured with.
project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# The files a finished install must hold, relative to its prefix, sorted;
# $1 is "with-batch" when the batch program was built.
expected_install_list() {
    {
        echo bin/tarvelin
        echo share/man/man1/tarvelin.1.gz
        echo bin/tarvelin-plot
        echo share/man/man1/tarvelin-plot.1.gz
        if [ "$1" = with-batch ]; then
            echo bin/tarvelin-batch
            echo share/man/man1/tarvelin-batch.1.gz
        fi
        echo share/doc/tarvelin/README.md
        for f in "$source"/examples/*.txt "$source"/examples/*.answers "$source"/examples/*.c; do
            echo "share/doc/tarvelin/examples/$(basename "$f")"
        done
        libdir=$(library_dir)
        echo "$libdir/libtarvelin.so.$(project_version "$build")"
        echo "$libdir/pkgconfig/tarvelin.pc"
        echo include/tarvelin.h
        echo share/man/man3/tarvelin.3.gz
        for f in "$source"/python/tarvelin/*.py _installed.py; do
            echo "lib/python3/dist-packages/tarvelin/$(basename "$f")"
        done
    } | LC_ALL=C sort
}

# The folder, relative to the prefix, the build folder $build installs
# libraries in.
library_dir() {
    dir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
    echo "${dir:-lib}"
}

# The symbolic links an install makes beside those files: the library's
# SONAME and its name for the linker.
expected_install_links() {
    echo "$(library_dir)/libtarvelin.so"
    echo "$(library_dir)/libtarvelin.so.1"
}

# Every regular file under $1, relative to it, sorted.
files_under() {
    (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# The installed documentation under $1 (a prefix) must be the sources'.
check_installed_docs() {
    cmp "$source/README.md" "$1/share/doc/tarvelin/README.md" || fail "README.md differs from the source"
    for f in "$source"/examples/*.txt "$source"/examples/*.answers "$source"/examples/*.c; do
        cmp "$f" "$1/share/doc/tarvelin/examples/$(basename "$f")" || fail "$(basename "$f") differs from the source"
    done
    gzip -dc "$1/share/man/man3/tarvelin.3.gz" | cmp - "$source/man/tarvelin.3" || fail "tarvelin.3 is not the source's page"
    cmp "$source/include/tarvelin.h" "$1/include/tarvelin.h" || fail "tarvelin.h is not the source's"
    for page in "$1"/share/man/man1/*.1.gz; do
        gzip -dc "$page" | cmp - "$source/man/$(basename "$page" .gz)" ||
            fail "$(basename "$page") is not the source's page"
    done
}

# The Python package installed under the prefix $1 imports with Debian's
# python3, finds the library installed beside it, and computes the
# half-sine example's spectrum as the built tarvelin-batch does, bit for bit.
check_installed_python() {
    where=$(mktemp -d)
    "$build/tarvelin-batch" --sample-rate=20000 -o "$where/out" "$source/examples/half_sine.txt" >/dev/null ||
        fail "the built tarvelin-batch failed on the half-sine example"
    PYTHONPATH="$1/lib/python3/dist-packages" TARVELIN_LIBRARY= /usr/bin/python3 -c '
import csv, sys, tarvelin
frame = tarvelin.read_record(sys.argv[1], sample_rate=20000)
result = tarvelin.srs(frame)
assert tarvelin.__version__ == sys.argv[2], tarvelin.__version__
with open(sys.argv[3]) as table:
    batch = [float(row["abs_g"]) for row in csv.DictReader(table)]
assert list(result.abs) == batch, "the spectrum is not tarvelin-batch\x27s"
print("python: tarvelin %s imported from the installed tree, peak %.2f G as tarvelin-batch" % (tarvelin.__version__, max(batch)))
' "$source/examples/half_sine.txt" "$(project_version "$build")" "$where/out/half_sine/spectrum.csv" ||
        { rm -rf "$where"; fail "the installed Python package does not work"; }
    rm -rf "$where"
}

# The interactive program $1 on the half-sine example with its answers, in
# the new directory $2, in a new session so that the final key wait is
# skipped. The console and exit status are kept beside the result files.
run_interactive() {
    mkdir "$2"
    cp "$source/examples/half_sine.txt" "$2/"
    (cd "$2" && status=0 && setsid -w "$1" <"$source/examples/half_sine.answers" >console.txt 2>&1 || status=$?;
        echo "$status" >status)
}

# The batch program $1 on the half-sine example in the new directory $2,
# with every setting left at its default; results under $2/out.
run_batch() {
    mkdir "$2"
    cp "$source/examples/half_sine.txt" "$2/"
    (cd "$2" && status=0 && "$1" -o out half_sine.txt >stdout.txt 2>stderr.txt </dev/null || status=$?;
        echo "$status" >status)
}

# A run directory must hold a successful run's four result files.
check_run() {
    [ "$(cat "$1/status")" = 0 ] || fail "$2 ended with status $(cat "$1/status")"
    for f in srs.out srs.txt srs2.txt time_history_fatigue_Q10_b6p4.txt; do
        [ -s "$1/$3$f" ] || fail "$2 wrote no $3$f"
    done
}
