#!/bin/sh
# The manual pages: no warning from mandoc's lint or from groff, every
# section a reader looks for rendered by man, and, once tarvelin-batch is
# built, every option its --help lists documented in its page.
#
# Usage: man_test.sh SOURCE_DIR BUILD_DIR
set -e
source=$1
build=$2
. "$source/tests/dist/lib.sh"

for page in "$source/man/tarvelin.1" "$source/man/tarvelin-batch.1"; do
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
    for variable in TARVELIN_THREADS TMPDIR; do
        printf '%s\n' "$text" | grep -q "^ *$variable" || fail "$name does not describe $variable"
    done
done

text=$(MANWIDTH=80 man -l "$source/man/tarvelin.1")
printf '%s\n' "$text" | grep -qx QUESTIONS || fail "tarvelin.1 has no QUESTIONS section"

if [ -x "$build/tarvelin-batch" ]; then
    page_text=$(MANWIDTH=80 man -l "$source/man/tarvelin-batch.1")
    options=$("$build/tarvelin-batch" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "tarvelin-batch --help lists no option"
    for option in $options; do
        printf '%s\n' "$page_text" | grep -q -- "$option" || fail "tarvelin-batch.1 does not document $option"
    done
    echo "man: both pages clean; the $(echo "$options" | wc -l) options of --help documented"
else
    echo "man: both pages clean; tarvelin-batch is not built, its --help check skipped"
fi
