#!/bin/sh
# The core library's undefined C library symbols must hold none of those a
# front end alone may use: ending the process, standard input, the console.
set -e
library=$1
forbidden='^(exit|_exit|_Exit|quick_exit|abort|stdin|stdout|stderr|getchar|gets|scanf|puts|putchar|printf|vprintf|perror|fputs_unlocked)$'
found=$(nm --undefined-only --format=posix "$library" | awk '{print $1}' | sed 's/@.*//' | grep -E "$forbidden" | sort -u || true)
if [ -n "$found" ]; then
    echo "the core uses what only a front end may:"
    echo "$found"
    exit 1
fi
