#!/usr/bin/env python3
"""The Python package's costs, beside the engine's own.

    python_bench.py BUILD_DIR [--reps N]

First 1M samples x 125 natural frequencies from an ndarray, on one thread:
tarvelin.srs() against the library's tarvelin_spectra_compute called with
ready-made arguments (the engine's own time for the same work), median of
N runs each, taken in turn. Then 1,000 calls on short records (1,000
samples, one frequency): the time per tarvelin.srs() call, the time per
bare library call, and their difference, the package's overhead per call.
"""

import argparse
import ctypes
import os
import statistics
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--reps", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["TARVELIN_LIBRARY"] = os.path.join(build, "libtarvelin.so.1")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    import numpy as np
    import tarvelin
    from tarvelin import _library as c

    rate = 50000.0
    freqs = np.geomspace(10, 10000, 125)
    long_record = np.random.default_rng(1).normal(0, 10, 1_000_000)

    def bare_call(samples, frequencies):
        """The library's function with its arguments built once, outside
        the timing."""
        request = c.Request()
        c.lib.tarvelin_request_init(ctypes.byref(request))
        request.frequencies = frequencies.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
        request.frequency_count = frequencies.size
        request.threads = 1
        channel = (c.Channel * 1)()
        channel[0].samples = samples.ctypes.data
        channel[0].count = samples.size
        channel[0].stride = 1
        result = ctypes.POINTER(c.Spectra)()
        error = c.Error()
        error.size = ctypes.sizeof(c.Error)

        def call():
            status = c.lib.tarvelin_spectra_compute(channel, 1, rate, ctypes.byref(request), ctypes.byref(result),
                                                    ctypes.byref(error))
            assert status == 0, error.message
            c.lib.tarvelin_spectra_free(result)
        return call

    engine = bare_call(long_record, freqs)
    package_times, engine_times = [], []
    def package_call():
        tarvelin.srs(long_record, rate, freqs=freqs, threads=1)
    # Taken in turn, each first on every other round, so that neither
    # always follows the other.
    for rep in range(args.reps):
        order = [(package_call, package_times), (engine, engine_times)]
        for call, times in order if rep % 2 == 0 else order[::-1]:
            start = time.perf_counter()
            call()
            times.append(time.perf_counter() - start)
    package, own = statistics.median(package_times), statistics.median(engine_times)
    print("python, 1M samples x 125 frequencies, 1 thr: tarvelin.srs %.3f s, the library's own call %.3f s, "
          "%+.1f %%" % (package, own, 100 * (package / own - 1)), flush=True)

    short = np.random.default_rng(2).normal(0, 10, 1000)
    one = np.array([500.0])
    calls = 1000
    bare = bare_call(short, one)
    rounds_package, rounds_bare = [], []
    for _ in range(args.reps):
        start = time.perf_counter()
        for _ in range(calls):
            tarvelin.srs(short, rate, freqs=one, threads=1)
        rounds_package.append((time.perf_counter() - start) / calls)
        start = time.perf_counter()
        for _ in range(calls):
            bare()
        rounds_bare.append((time.perf_counter() - start) / calls)
    per_call, per_bare = statistics.median(rounds_package), statistics.median(rounds_bare)
    print("python, 1,000 calls of 1,000 samples x 1 frequency: tarvelin.srs %.1f us a call, the library's own "
          "call %.1f us, overhead %.1f us a call" % (1e6 * per_call, 1e6 * per_bare, 1e6 * (per_call - per_bare)),
          flush=True)


if __name__ == "__main__":
    main()
