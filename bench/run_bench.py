#!/usr/bin/env python3
"""Whole-run benchmark of tarvelin.

    run_bench.py BINARY [OTHER_BINARY] [--reps N] [--cases 1,2,3,4] [--threads 1,2]
                 [--batch-records N] [--batch-reps N] [--batch-only]

Generates the input records into bench/data/ (once; they are kept out of the
repository), runs BINARY on each case with piped answers in a new session in a
scratch directory, once for each thread count (TARVELIN_THREADS), and prints
the median wall time, user time and peak resident memory per case and thread
count, with the wall time of one thread over that of each. Given OTHER_BINARY
(for example a build of an older commit, run as it is), runs it alternately
with the others, prints the ratios OTHER/BINARY and checks that every run
writes byte-identical files.

Then a batch case: the tarvelin-batch beside BINARY on --batch-records (500)
records of 20,000 samples in one process, against the same records run one
process at a time, one after another, by OTHER_BINARY's side: the
tarvelin-batch beside it once per record, or, where it has none,
OTHER_BINARY itself on piped answers; records per second for each, their
ratio, and whether every record's classic files agree. One run of each by
default, about 30 s together on an idle 2-core machine (the 500 records
already average out a single process's ups and downs); --batch-reps N takes
the median of N, --batch-only runs this case alone.

Then the reading of case 4's record by tarvelin-batch's strict reader against
the interactive program's reader (bench/record_reading_bench beside BINARY's
build), when it is built.

Then a spectra case: that tarvelin-batch on case 1's record (its settings are
the batch's defaults) and on case 3's (20,000 frequencies, case 3's settings),
with --spectra=acceleration and with all four spectra, for each thread count:
the wall time of each, their ratio, and whether the files (all the
acceleration's) are the same. --spectra-cases picks the records.

Then a fatigue case: that tarvelin-batch on case 1's record (1M samples,
125 frequencies) with --spectra=acceleration and with --spectra=fds,ers
(the fatigue damage spectrum by rainflow counting and the extreme response
spectrum), for each thread count: the wall and processor time and peak
memory of each, their ratios, and whether the classic files are the same.
--no-fatigue skips it.

Last, what the batch's tables cost (spectrum.csv, run.json, summary.csv):
case 3's record, 20,000 frequencies, run by BINARY on one thread and by the
tarvelin-batch beside it with the same settings, which writes the same
classic files and the tables; the median wall time of each and the batch's
excess over the interactive run, which must stay within 10 %.
"""
import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# name, samples, sample rate, answers after the file name and "2" (no
# resampling): damping format, damping, b, algorithm, start, spacing[, bandwidth]
CASES = {
    "1": ("1M samples 100 kHz, Smallwood, 1/12 oct from 10 Hz", 1_000_000, 100e3,
          ["1", "0.05", "6.4", "2", "10", "1"]),
    "2": ("200k samples 100 kHz, Kelly-Richman Q10 b4, 10 Hz bands", 200_000, 100e3,
          ["2", "10", "4", "1", "10", "2", "10"]),
    "3": ("50k samples 200 kHz, Smallwood, 1.25 Hz bands: 20000 ch", 50_000, 200e3,
          ["1", "0.05", "6.4", "2", "1", "2", "1.25"]),
    "4": ("4M samples 1 MHz, Smallwood, 1/12 oct from 100 Hz", 4_000_000, 1e6,
          ["1", "0.05", "6.4", "2", "100", "1"]),
}


def record_path(case):
    return os.path.join(DATA, "case%s.txt" % case)


def generate(case):
    """A noisy decaying shock: a few damped tones plus deterministic noise."""
    path = record_path(case)
    if os.path.exists(path):
        return path
    os.makedirs(DATA, exist_ok=True)
    _, n, sr, _ = CASES[case]
    rng = random.Random(1000 + int(case))
    tones = [(rng.uniform(50, sr / 10), rng.uniform(20, 500), rng.uniform(0.5, 3) * 100)
             for _ in range(6)]
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        lines = []
        for i in range(n):
            t = i / sr
            a = rng.gauss(0.0, 2.0)
            for freq, decay, amp in tones:
                a += amp * math.exp(-decay * t) * math.sin(2 * math.pi * freq * t)
            lines.append("%.9e %.6e\n" % (t, a))
            if len(lines) == 100_000:
                f.write("".join(lines))
                lines = []
        f.write("".join(lines))
    os.replace(tmp, path)
    return path


def high_water_kb(pid):
    """VmHWM of a running process, in kB; 0 once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(binary, case, keep_files, threads=None):
    """Runs one whole run; returns (wall s, user s, peak RSS MB, output files)."""
    env = dict(os.environ)
    env.pop("TARVELIN_THREADS", None)
    if threads is not None:
        env["TARVELIN_THREADS"] = str(threads)
    record = generate(case)
    answers = "\n".join(["in.txt", "2"] + CASES[case][3]) + "\n"
    with tempfile.TemporaryDirectory(prefix="tarvelin-bench-") as d:
        os.symlink(record, os.path.join(d, "in.txt"))
        with open(os.path.join(d, "answers.txt"), "w") as f:
            f.write(answers)
        with open(os.path.join(d, "answers.txt"), "rb") as stdin, \
                open(os.path.join(d, "console.txt"), "wb") as stdout:
            start = time.perf_counter()
            p = subprocess.Popen([binary], cwd=d, stdin=stdin, stdout=stdout, env=env,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
            # The rusage peak would count the pages of this Python process the
            # child had before its exec, so the peak is read from the
            # program's own high-water mark while it runs. Its memory is
            # taken at start-up (the bank, the read buffer) and held to the end.
            peak_kb = 0
            while True:
                pid, status, usage = os.wait4(p.pid, os.WNOHANG)
                if pid:
                    break
                peak_kb = max(peak_kb, high_water_kb(p.pid))
                time.sleep(0.002)
            wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit("%s failed on case %s with status %d" % (binary, case, p.returncode))
        files = {}
        if keep_files:
            for name in sorted(os.listdir(d)):
                if name not in ("in.txt", "answers.txt", "console.txt"):
                    with open(os.path.join(d, name), "rb") as f:
                        files[name] = f.read()
        return wall, usage.ru_utime, peak_kb / 1024.0, files


BATCH_SAMPLES = 20_000
BATCH_ANSWERS = ["1", "0.05", "6.4", "2", "10", "1"]  # the batch's defaults


def batch_record():
    """One 20,000-sample record; the batch's records are links to it."""
    path = os.path.join(DATA, "batch_record.txt")
    if os.path.exists(path):
        return path
    os.makedirs(DATA, exist_ok=True)
    rng = random.Random(77)
    with open(path + ".tmp", "w") as f:
        for i in range(BATCH_SAMPLES):
            t = i / 50e3
            a = rng.gauss(0.0, 2.0) + 300 * math.exp(-80 * t) * math.sin(2 * math.pi * 900 * t)
            f.write("%.9e %.6e\n" % (t, a))
    os.replace(path + ".tmp", path)
    return path


# The tables only tarvelin-batch writes beside the classic files: runs that
# differ in what they compute beside the acceleration, or a base that
# predates them, compare on the classic files alone.
TABLES = ("spectrum.csv", "run.json")


def link_records(d, count):
    """count links to the batch record in folder d; returns their names."""
    record = batch_record()
    names = ["r%04d.txt" % i for i in range(count)]
    for name in names:
        os.symlink(record, os.path.join(d, name))
    return names


def classic_files(folder, leave_out=()):
    """The files of a record's folder but the batch's tables."""
    files = {}
    for name in sorted(set(os.listdir(folder)) - set(TABLES) - set(leave_out)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return files


def batch_once(batch_binary, count, keep_files):
    """tarvelin-batch on count records in one process; returns (wall s,
    every record's classic files by record name)."""
    with tempfile.TemporaryDirectory(prefix="tarvelin-bench-batch-") as d:
        names = link_records(d, count)
        start = time.perf_counter()
        p = subprocess.run([batch_binary, "--quiet", "-o", "out"] + names, cwd=d,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit("%s failed on the batch case with status %d" % (batch_binary, p.returncode))
        files = {}
        if keep_files:
            for name in names:
                files[name] = classic_files(os.path.join(d, "out", name[:-4]))
        return wall, files


def one_at_a_time_once(binary, batch_binary, count, keep_files):
    """The same records as a lab ran them before a batch took many: one
    process per record, one after another; the tarvelin-batch beside binary
    when there is one, else binary itself on piped answers in each record's
    folder (the folder a batch would give it, so the files compare). Returns
    (wall s, every record's classic files by record name)."""
    with tempfile.TemporaryDirectory(prefix="tarvelin-bench-serial-") as d:
        names = link_records(d, count)
        folders = [os.path.join(d, "out", name[:-4]) for name in names]
        if not batch_binary:
            for name, folder in zip(names, folders):
                os.makedirs(folder)
                os.symlink(batch_record(), os.path.join(folder, name))
        start = time.perf_counter()
        for name, folder in zip(names, folders):
            if batch_binary:
                p = subprocess.run([batch_binary, "--quiet", "-o", "out", name], cwd=d,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            else:
                answers = "\n".join([name, "2"] + BATCH_ANSWERS) + "\n"
                p = subprocess.run([binary], cwd=folder, input=answers.encode(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
            if p.returncode != 0:
                sys.exit("%s failed on %s with status %d" % (batch_binary or binary, name, p.returncode))
        wall = time.perf_counter() - start
        files = {}
        if keep_files:
            for name, folder in zip(names, folders):
                files[name] = classic_files(folder, leave_out=[name])
        return wall, files


def run_batch_case(batch_binary, base, count, reps):
    """count records through one tarvelin-batch against the same records run
    one process at a time by base (a tarvelin, with or without a
    tarvelin-batch beside it), alternating; records per second for each and
    whether every record's classic files agree."""
    base_batch = None
    if base:
        base_batch = os.path.join(os.path.dirname(os.path.abspath(base)), "tarvelin-batch")
        if not os.access(base_batch, os.X_OK):
            base_batch = None
    mine, theirs = [], []
    same = True
    for rep in range(reps):
        wall, files = batch_once(batch_binary, count, rep == 0)
        mine.append(wall)
        if rep == 0:
            same = all(len(f) == 4 for f in files.values())
        if base:
            wall, base_files = one_at_a_time_once(os.path.abspath(base), base_batch, count, rep == 0)
            theirs.append(wall)
            if rep == 0:
                same &= files == base_files
    wall = statistics.median(mine)
    line = "batch, %d records of %d samples: one tarvelin-batch %.2f s, %.1f records/s" % (
        count, BATCH_SAMPLES, wall, count / wall)
    if base:
        base_wall = statistics.median(theirs)
        line += "; base, one %s a record, one after another: %.2f s, %.1f records/s; x %.2f" % (
            "tarvelin-batch" if base_batch else "tarvelin", base_wall, count / base_wall, base_wall / wall)
    line += "; classic files %s" % (("same" if base else "complete") if same else "NOT THE SAME")
    print(line, flush=True)
    return same


ALL_SPECTRA = "acceleration,pvss,reldisp,relvel"


def spectra_once(batch_binary, spectra, threads, case):
    """tarvelin-batch on a case's record; returns (wall s, its files)."""
    record = generate(case)
    with tempfile.TemporaryDirectory(prefix="tarvelin-bench-spectra-") as d:
        os.symlink(record, os.path.join(d, "record.txt"))
        env = dict(os.environ, TARVELIN_THREADS=str(threads))
        start = time.perf_counter()
        p = subprocess.run([batch_binary, "--quiet", "-j1", "--spectra=" + spectra, "-o", "out"]
                           + SPECTRA_OPTIONS[case] + ["record.txt"],
                           cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit("%s failed on the spectra case with status %d" % (batch_binary, p.returncode))
        folder = os.path.join(d, "out", "record")
        files = {}
        for name in sorted(set(os.listdir(folder)) - set(TABLES)):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
        return wall, files


def run_spectra_case(batch_binary, reps, thread_counts, case):
    same = True
    for threads in thread_counts:
        walls = {"acceleration": [], ALL_SPECTRA: []}
        files = {}
        for rep in range(reps):
            order = ["acceleration", ALL_SPECTRA]
            for spectra in order if rep % 2 == 0 else reversed(order):
                wall, out = spectra_once(batch_binary, spectra, threads, case)
                walls[spectra].append(wall)
                files[spectra] = out
        alone = statistics.median(walls["acceleration"])
        four = statistics.median(walls[ALL_SPECTRA])
        agree = files["acceleration"] == files[ALL_SPECTRA]
        same &= agree
        print("spectra, case %s record, %d thr: acceleration %.3f s, all four %.3f s, x %.2f, same %s"
              % (case, threads, alone, four, four / alone, "yes" if agree else "NO"), flush=True)
    return same


FATIGUE_CASE = "1"
FATIGUE_SPECTRA = "fds,ers"


def measured_batch_once(batch_binary, spectra, threads, case):
    """tarvelin-batch on a case's record; returns (wall s, processor s,
    peak MB, its classic files)."""
    record = generate(case)
    with tempfile.TemporaryDirectory(prefix="tarvelin-bench-fatigue-") as d:
        os.symlink(record, os.path.join(d, "record.txt"))
        env = dict(os.environ, TARVELIN_THREADS=str(threads))
        start = time.perf_counter()
        p = subprocess.Popen([batch_binary, "--quiet", "-j1", "--spectra=" + spectra, "-o", "out", "record.txt"],
                             cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The peak from the program's own high-water mark, as run_once reads
        # it: the rusage peak would count this Python's pages before the exec.
        peak_kb = 0
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            peak_kb = max(peak_kb, high_water_kb(p.pid))
            time.sleep(0.002)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("%s failed on the fatigue case with status %d" % (batch_binary, os.waitstatus_to_exitcode(status)))
        folder = os.path.join(d, "out", "record")
        files = {}
        for name in sorted(set(os.listdir(folder)) - set(TABLES)):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
        return wall, usage.ru_utime + usage.ru_stime, peak_kb / 1024.0, files


def run_fatigue_case(batch_binary, reps, thread_counts):
    """The fatigue damage and extreme response spectra against the
    acceleration's alone on the 1M-sample, 125-frequency record."""
    same = True
    for threads in thread_counts:
        runs = {"acceleration": [], FATIGUE_SPECTRA: []}
        files = {}
        for rep in range(reps):
            order = ["acceleration", FATIGUE_SPECTRA]
            for spectra in order if rep % 2 == 0 else reversed(order):
                wall, cpu, peak, out = measured_batch_once(batch_binary, spectra, threads, FATIGUE_CASE)
                runs[spectra].append((wall, cpu, peak))
                files[spectra] = out
        alone = median_row(runs["acceleration"])
        fatigue = median_row(runs[FATIGUE_SPECTRA])
        agree = files["acceleration"] == files[FATIGUE_SPECTRA]
        same &= agree
        print("fatigue, case %s record (1M samples x 125 frequencies), %d thr: acceleration %.3f s wall, "
              "%.3f s cpu, %.1f MB; fds,ers %.3f s wall, %.3f s cpu, %.1f MB; x %.2f wall, x %.2f cpu; "
              "classic files same %s"
              % (FATIGUE_CASE, threads, alone[0], alone[1], alone[2], fatigue[0], fatigue[1], fatigue[2],
                 fatigue[0] / alone[0], fatigue[1] / alone[1], "yes" if agree else "NO"), flush=True)
    return same


def run_reading_case(binary, reps):
    """The strict reader against the interactive one on case 4's record."""
    reader = os.path.join(os.path.dirname(os.path.abspath(binary)), "bench", "record_reading_bench")
    if not os.access(reader, os.X_OK):
        print("record_reading_bench not built: reading case skipped")
        return True
    done = subprocess.run([reader, generate("4"), str(max(reps, 3))], stdout=subprocess.PIPE, text=True)
    print(done.stdout.strip(), flush=True)
    return done.returncode == 0


TABLES_CASE = "3"
TABLES_OPTIONS = ["--damping=0.05", "--b=6.4", "--algorithm=smallwood", "--start=1", "--bandwidth=1.25"]
# The spectra case's settings for each record it can run on.
SPECTRA_OPTIONS = {"1": [], "3": TABLES_OPTIONS}


def batch_tables_once(batch_binary):
    """tarvelin-batch on the tables case's record, one thread; returns
    (wall s, user s, its folder's files)."""
    env = dict(os.environ, TARVELIN_THREADS="1")
    with tempfile.TemporaryDirectory(prefix="tarvelin-bench-tables-") as d:
        os.symlink(generate(TABLES_CASE), os.path.join(d, "in.txt"))
        start = time.perf_counter()
        p = subprocess.Popen([batch_binary, "--quiet"] + TABLES_OPTIONS + ["in.txt"], cwd=d, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit("%s failed on the tables case with status %d" % (batch_binary, p.returncode))
        files = {}
        for name in sorted(os.listdir(os.path.join(d, "in"))):
            with open(os.path.join(d, "in", name), "rb") as f:
                files[name] = f.read()
        return wall, usage.ru_utime, files


def run_tables_case(binary, batch_binary, reps):
    """The tables' cost: the batch's run against the interactive run of the
    same record and settings, alternating, with the classic files checked
    to be the same. User time too: on a loaded machine it is the steadier."""
    assert CASES[TABLES_CASE][3] == ["1", "0.05", "6.4", "2", "1", "2", "1.25"]
    interactive, batch = [], []
    same = True
    for rep in range(reps):
        wall, user, _, classic = run_once(binary, TABLES_CASE, rep == 0, 1)
        interactive.append((wall, user))
        wall, user, files = batch_tables_once(batch_binary)
        batch.append((wall, user))
        if rep == 0:
            same = classic == {n: b for n, b in files.items() if n not in TABLES}
            rows = files["spectrum.csv"].count(b"\n") - 1
    for i, kind in enumerate(["wall", "user"]):
        mine = statistics.median(t[i] for t in batch)
        theirs = statistics.median(t[i] for t in interactive)
        excess = 100.0 * (mine / theirs - 1.0)
        print("tables, %s time: %d frequencies, interactive %.3f s, batch with its tables %.3f s: %+.1f %% "
              "(within 10 %%: %s)" % (kind, rows, theirs, mine, excess, "yes" if excess <= 10.0 else "NO"))
    print("tables: classic files same %s" % ("yes" if same else "NO"), flush=True)
    return same


def median_row(runs):
    return tuple(statistics.median(r[i] for r in runs) for i in range(3))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("binary")
    ap.add_argument("other", nargs="?")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--cases", default="1,2,3,4")
    ap.add_argument("--threads", default="1,2")
    ap.add_argument("--batch-records", type=int, default=500)
    ap.add_argument("--batch-reps", type=int, default=1, help="runs of the batch case (default 1)")
    ap.add_argument("--batch-only", action="store_true", help="the batch case alone")
    ap.add_argument("--no-spectra", action="store_true", help="skip the spectra case")
    ap.add_argument("--spectra-cases", default="1,3", help="records of the spectra case (of 1,3)")
    ap.add_argument("--no-tables", action="store_true", help="skip the tables' cost case")
    ap.add_argument("--no-fatigue", action="store_true", help="skip the fatigue damage case")
    ap.add_argument("--fatigue-only", action="store_true", help="the fatigue damage case alone")
    args = ap.parse_args()
    # (label, binary, TARVELIN_THREADS or None)
    runs = [("%s thr" % t, os.path.abspath(args.binary), int(t)) for t in args.threads.split(",")]
    if args.other:
        runs.append(("other", os.path.abspath(args.other), None))
    for _, b, _ in runs:
        if not os.access(b, os.X_OK):
            sys.exit("not an executable: " + b)

    batch = os.path.join(os.path.dirname(os.path.abspath(args.binary)), "tarvelin-batch")
    if args.fatigue_only:
        if not os.access(batch, os.X_OK):
            sys.exit("no tarvelin-batch beside " + args.binary)
        sys.exit(not run_fatigue_case(batch, args.reps, [int(t) for t in args.threads.split(",")]))
    cases = [] if args.batch_only else args.cases.split(",")
    for c in cases:
        generate(c)
    head = "%-4s %-56s %-6s %9s %9s %9s %8s" % ("case", "", "", "wall s", "user s", "peak MB", "1 thr x")
    if args.other:
        head += " %8s %8s %6s" % ("wall x", "user x", "same")
    if cases:
        print(head)
    status = 0
    for c in cases:
        times = [[] for _ in runs]
        files = [None for _ in runs]
        for rep in range(args.reps):
            # Rotate the order so drift in machine load falls on every run.
            for j in range(len(runs)):
                i = (j + rep) % len(runs)
                wall, user, rss, out = run_once(runs[i][1], c, rep == 0, runs[i][2])
                times[i].append((wall, user, rss))
                if rep == 0:
                    files[i] = out
        rows = [median_row(t) for t in times]
        same = all(f == files[0] for f in files)
        status |= not same
        for i, (label, _, threads) in enumerate(runs):
            title = CASES[c][0] if i == 0 else ""
            line = "%-4s %-56s %-6s %9.3f %9.3f %9.1f" % ((c if i == 0 else "", title, label) + rows[i])
            line += " %8.2f" % (rows[0][0] / rows[i][0]) if threads is not None else " %8s" % ""
            if args.other and threads is not None:
                theirs = rows[-1]
                line += " %8.2f %8.2f" % (theirs[0] / rows[i][0], theirs[1] / max(rows[i][1], 1e-9))
                if i == 0:
                    line += " %6s" % ("yes" if same else "NO")
            print(line, flush=True)
    batches = [batch] if os.access(batch, os.X_OK) else []
    if args.batch_records > 0 and batches:
        status |= not run_batch_case(batch, args.other, args.batch_records, args.batch_reps)
    if args.batch_only:
        sys.exit(status)
    status |= not run_reading_case(args.binary, args.reps)
    if not args.no_spectra and batches:
        for case in args.spectra_cases.split(","):
            status |= not run_spectra_case(batches[0], args.reps, [int(t) for t in args.threads.split(",")], case)
    if not args.no_fatigue and batches:
        status |= not run_fatigue_case(batches[0], args.reps, [int(t) for t in args.threads.split(",")])
    if not args.no_tables and batches:
        status |= not run_tables_case(os.path.abspath(args.binary), batches[0], args.reps)
    sys.exit(status)


if __name__ == "__main__":
    main()
