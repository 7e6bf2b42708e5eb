#!/bin/sh
# make install into a staging root (PREFIX and DESTDIR), then make uninstall:
# the install writes exactly the expected files, as the sources have them,
# records them in the manifest, and the uninstall removes exactly those,
# leaving a file of another program in the same bin/ alone.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -e
source=$1
build=$2
. "$source/tests/dist/lib.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
prefix=/opt/tarvelin-test
mkdir -p "$root$prefix/bin"
echo "another program" >"$root$prefix/bin/other"

make -s --no-print-directory -C "$source" install BUILD="$build" PREFIX="$prefix" DESTDIR="$root" \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "make install failed"; }

batch=without-batch
[ -x "$build/tarvelin-batch" ] && batch=with-batch
[ "$batch" = with-batch ] || echo "tarvelin-batch is not built: its files are not expected (skipped)"
{ expected_install_list "$batch" | sed "s|^|${prefix#/}/|"; echo "${prefix#/}/bin/other"; } |
    LC_ALL=C sort >"$scratch/expected.list"
files_under "$root" | diff "$scratch/expected.list" - || fail "the installed files are not the expected ones"

check_installed_docs "$root$prefix"
check_installed_python "$root$prefix"
cmp "$build/tarvelin" "$root$prefix/bin/tarvelin" || fail "the installed tarvelin is not the built one"
[ -x "$root$prefix/bin/tarvelin" ] || fail "the installed tarvelin is not executable"
cmp "$build/tarvelin-plot" "$root$prefix/bin/tarvelin-plot" || fail "the installed tarvelin-plot is not the built one"
"$root$prefix/bin/tarvelin-plot" --help | grep -q '^Usage: tarvelin-plot ' || fail "the installed tarvelin-plot --help"
if [ "$batch" = with-batch ]; then
    cmp "$build/tarvelin-batch" "$root$prefix/bin/tarvelin-batch" || fail "the installed tarvelin-batch is not the built one"
fi

# The manifest names the files without the staging root, as they will be
# once the root is the system's.
{ expected_install_list "$batch"; expected_install_links; } | LC_ALL=C sort | sed "s|^|$prefix/|" >"$scratch/expected.manifest"
LC_ALL=C sort "$build/install_manifest.txt" | diff "$scratch/expected.manifest" - ||
    fail "install_manifest.txt does not list the installed files"

make -s --no-print-directory -C "$source" uninstall BUILD="$build" DESTDIR="$root" >/dev/null ||
    fail "make uninstall failed"
[ "$(files_under "$root")" = "${prefix#/}/bin/other" ] ||
    fail "uninstall left or removed the wrong files: $(files_under "$root" | tr '\n' ' ')"
[ ! -e "$root$prefix/share/doc/tarvelin" ] || fail "uninstall left share/doc/tarvelin"
echo "install: $(grep -c "" "$build/install_manifest.txt") files installed and removed"
