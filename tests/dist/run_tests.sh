#!/bin/sh
# Runs the packaging tests on the packages `make package` made and closes
# with "N passed, N failed". Each test prints one line, or its failure.
#
# Usage: tests/dist/run_tests.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -u
cd "$(dirname "$0")/../.."
source=$(pwd)
build=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)

passed=0
failed=0
check() {
    name=$1
    shift
    echo "== $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name"
    fi
}

check man tests/dist/man_test.sh "$source" "$build"
check install tests/dist/install_test.sh "$source" "$build"
check deb tests/dist/deb_test.sh "$source" "$build"
check zip python3 tests/dist/zip_test.py "$source" "$build" "$windows_build"
echo "dist: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
