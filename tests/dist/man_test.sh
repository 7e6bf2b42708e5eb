#!/bin/sh
# The manual pages: no warning from mandoc's lint or from groff, every
# section a reader looks for rendered by man, and every option the --help
# of tarvelin-plot and (once built) tarvelin-batch lists documented in its
# page.
#
# Usage: man_test.sh SOURCE_DIR BUILD_DIR
set -e
source=$1
build=$2
. "$source/tests/dist/lib.sh"

# The library's page: clean for both formatters, and naming every function
# the header declares.
lint=$(mandoc -Tlint -W warning "$source/man/tarvelin.3" 2>&1; groff -ww -z -man "$source/man/tarvelin.3" 2>&1)
[ -z "$lint" ] || fail "tarvelin.3: $lint"
for function in $(sed -n 's/^TARVELIN_API [^(]* \**\(tarvelin_[a-z_]*\)(.*/\1/p' "$source/include/tarvelin.h"); do
    grep -q "$function" "$source/man/tarvelin.3" || fail "tarvelin.3 does not name $function"
done

for page in "$source/man/tarvelin.1" "$source/man/tarvelin-batch.1" "$source/man/tarvelin-plot.1"; do
    name=$(basename "$page")
    [ -f "$page" ] || fail "$name is missing"
    lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc: $lint"
    [ -z "$lint" ] || fail "mandoc: $lint"
    lint=$(groff -ww -z -man "$page" 2>&1) || fail "groff: $lint"
    [ -z "$lint" ] || fail "groff: $lint"

    text=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l $name failed"
    for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
        printf '%s\n' "$text" | grep -qx "$section" || fail "$name has no $section section"
    done
    # The plot script runs no computation: gnuplot's PATH is its environment.
    variables="TARVELIN_THREADS TMPDIR"
    [ "$name" = tarvelin-plot.1 ] && variables=PATH
    for variable in $variables; do
        printf '%s\n' "$text" | grep -q "^ *$variable" || fail "$name does not describe $variable"
    done
done

text=$(MANWIDTH=80 man -l "$source/man/tarvelin.1")
printf '%s\n' "$text" | grep -qx QUESTIONS || fail "tarvelin.1 has no QUESTIONS section"

# Every option program $1's --help lists must be in its page.
check_options() {
    page_text=$(MANWIDTH=80 man -l "$source/man/$1.1")
    options=$("$build/$1" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "$1 --help lists no option"
    for option in $options; do
        printf '%s\n' "$page_text" | grep -q -- "$option" || fail "$1.1 does not document $option"
    done
    echo "$1: $(echo "$options" | wc -l) options"
}

# A fail inside $(...) ends only the subshell; the assignment's status
# carries it out, and set -e ends the test.
plot_options=$(check_options tarvelin-plot)
if [ -x "$build/tarvelin-batch" ]; then
    batch_options=$(check_options tarvelin-batch)
    echo "man: the three pages clean; the options of --help documented ($batch_options, $plot_options)"
else
    echo "man: the three pages clean; $plot_options of --help documented; tarvelin-batch is not built, its --help check skipped"
fi
