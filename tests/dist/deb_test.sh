#!/bin/sh
# The Debian package unpacked with dpkg-deb: its name, its control fields,
# Depends naming the package of every library the programs load, the files
# under /usr, and the unpacked programs writing on the half-sine example
# the same bytes as the build folder's programs.
#
# Usage: deb_test.sh SOURCE_DIR BUILD_DIR
set -e
source=$1
build=$2
. "$source/tests/dist/lib.sh"

version=$(project_version "$build")
arch=$(dpkg --print-architecture)
deb="$build/tarvelin_${version}_$arch.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in $build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() {
    dpkg-deb -f "$deb" "$1"
}
for expected in "Package tarvelin" "Version $version" "Architecture $arch" "Section science" \
    "Priority optional"; do
    name=${expected%% *}
    [ "$(field "$name")" = "${expected#* }" ] || fail "$name is '$(field "$name")', not '${expected#* }'"
done
field Maintainer | grep -q '^[^<]*[^ <][^<]* <[^@>]*@[^>]*>$' || fail "Maintainer '$(field Maintainer)' is not a name and address"
[ "$(field Description | wc -l)" -ge 4 ] || fail "the Description has no real long description"
# tarvelin-plot needs gnuplot, the rest does not: a Recommends, which every
# build of gnuplot satisfies (the Qt and X11 ones provide gnuplot-nox).
[ "$(field Recommends)" = "gnuplot-nox | gnuplot" ] || fail "Recommends is '$(field Recommends)', not gnuplot's"
field Depends | grep -q gnuplot && fail "Depends ($(field Depends)) names gnuplot"

# Each library a program needs must come from a package the Depends name,
# with a lowest version.
depends=$(field Depends)
batch=without-batch
[ -x "$build/tarvelin-batch" ] && batch=with-batch
for program in "$build/tarvelin" $([ "$batch" = with-batch ] && echo "$build/tarvelin-batch"); do
    for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64/ { print $NF; exit }')
        [ -n "$path" ] || fail "$library is not a library this system knows"
        # dpkg knows a file by the path its package gave, which may sit
        # behind a symbolic link (/lib is /usr/lib on a merged system).
        package=$({ dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$package" ] || fail "no package holds $library"
        echo "$depends" | tr ',' '\n' | grep -q "^ *$package (>= [^)]*)" ||
            fail "Depends ($depends) does not name $package (>= version), which holds $library"
    done
done

dpkg-deb -x "$deb" "$work/root"
expected_install_list "$batch" | sed 's|^|usr/|' >"$work/expected.list"
files_under "$work/root" | diff "$work/expected.list" - || fail "the package does not hold the expected files"
check_installed_docs "$work/root/usr"
check_installed_python "$work/root/usr"

run_interactive "$build/tarvelin" "$work/built"
check_run "$work/built" "the built tarvelin"
run_interactive "$work/root/usr/bin/tarvelin" "$work/packaged"
diff -r "$work/built" "$work/packaged" || fail "the packaged tarvelin's run differs from the built one's"

plot=$work/root/usr/bin/tarvelin-plot
[ "$("$plot" --version)" = "tarvelin-plot $version" ] || fail "the packaged tarvelin-plot --version does not say $version"
"$plot" --help | grep -q '^Usage: tarvelin-plot ' || fail "the packaged tarvelin-plot --help"
# Outside the source tree, on the packaged program's run.
if command -v gnuplot >/dev/null 2>&1; then
    "$plot" "$work/packaged" >"$work/plotted.list" || fail "the packaged tarvelin-plot failed"
    [ -s "$work/packaged/srs_plot.png" ] && [ -s "$work/packaged/srs_plot.svg" ] ||
        fail "the packaged tarvelin-plot wrote no srs_plot.png and .svg"
    plotted="the packaged run plotted by the packaged tarvelin-plot"
else
    plotted="tarvelin-plot not run on it: gnuplot is not installed"
fi

if [ "$batch" = with-batch ]; then
    [ "$("$work/root/usr/bin/tarvelin-batch" --version)" = "tarvelin-batch $version" ] ||
        fail "the packaged tarvelin-batch --version does not say $version"
    run_batch "$build/tarvelin-batch" "$work/batch-built"
    check_run "$work/batch-built" "the built tarvelin-batch" out/half_sine/
    run_batch "$work/root/usr/bin/tarvelin-batch" "$work/batch-packaged"
    python3 "$source/tests/dist/batch_tables.py" "$work/batch-built" "$work/batch-packaged" ||
        fail "the packaged tarvelin-batch's run differs from the built one's"
    echo "deb: $(basename "$deb") checked; both programs' runs identical to the build's; $plotted"
else
    echo "deb: $(basename "$deb") checked; tarvelin's run identical to the build's; tarvelin-batch is not built, its run skipped; $plotted"
fi
