#!/usr/bin/env python3
"""The Windows zip: its file list, README.txt with CR LF line ends,
self-contained executables, and its programs run under Wine on the
half-sine example writing the files the Linux build writes, CR LF read as
LF (as scripts/windows_check.py compares).

Usage: zip_test.py SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

SOURCE, LINUX_BUILD, WINDOWS_BUILD = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import windows_check  # noqa: E402  (the project's Wine start-up and comparisons)
from batch_tables import same  # noqa: E402  (the batch's tables without the run's own details)

# The tables' exact numbers may differ in their last bits from the Linux
# build's: Windows' C library computes exp, cos and pow its own way.
TABLES_TOLERANCE = 1e-12

EXAMPLES = os.path.join(SOURCE, "examples")
TIMEOUT = 120


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
                return line.split("=", 1)[1].strip()
    fail("no project version in %s" % build)


def expected_names(top, with_batch):
    names = {top + "tarvelin.exe", top + "README.txt", top + "tarvelin.dll", top + "include/tarvelin.h",
             top + "lib/libtarvelin.dll.a"}
    if with_batch:
        names.add(top + "tarvelin-batch.exe")
    for name in os.listdir(EXAMPLES):
        if name.endswith((".txt", ".answers", ".c")):
            names.add(top + "examples/" + name)
    return names


def check_contents(archive, top, with_batch):
    names = {n for n in archive.namelist() if not n.endswith("/")}
    want = expected_names(top, with_batch)
    if names != want:
        fail("the zip holds %s; missing %s, unexpected %s"
             % (len(names), sorted(want - names), sorted(names - want)))
    readme = archive.read(top + "README.txt")
    if readme.count(b"\n") != readme.count(b"\r\n"):
        fail("README.txt has lines that do not end in CR LF")
    if windows_check.unix_lines(readme) != windows_check.read(os.path.join(SOURCE, "README.md")):
        fail("README.txt is not README.md")
    for name in os.listdir(EXAMPLES):
        if name.endswith((".txt", ".answers", ".c")):
            if archive.read(top + "examples/" + name) != windows_check.read(os.path.join(EXAMPLES, name)):
                fail("examples/%s differs from the source" % name)
    if archive.read(top + "include/tarvelin.h") != windows_check.read(os.path.join(SOURCE, "include", "tarvelin.h")):
        fail("include/tarvelin.h differs from the source")


def check_self_contained(exe):
    """A MinGW runtime DLL (libstdc++-6.dll, libgcc_s_seh-1.dll,
    libwinpthread-1.dll) would be missing on the user's machine."""
    with open(exe, "rb") as f:
        if f.read(2) != b"MZ":
            fail("%s is not a Windows executable" % os.path.basename(exe))
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True, check=True)
    dlls = re.findall(r"DLL Name: (\S+)", dump.stdout)
    if not dlls:
        fail("no imported DLL found in %s" % os.path.basename(exe))
    runtime = [d for d in dlls if d.lower().startswith("lib")]
    if runtime:
        fail("%s needs %s beside it" % (os.path.basename(exe), ", ".join(runtime)))


def run(command, work, stdin_data, env=None):
    try:
        done = subprocess.run(command, cwd=work, input=stdin_data, capture_output=True, env=env,
                              start_new_session=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        fail("%s timed out after %d s" % (" ".join(command), TIMEOUT))
    return done


def new_run_folder(parent, name):
    work = os.path.join(parent, name)
    os.mkdir(work)
    shutil.copy(os.path.join(EXAMPLES, "half_sine.txt"), work)
    return work


def compare(what, linux, windows, linux_dir, windows_dir, compare_stdout):
    if windows.returncode != linux.returncode:
        fail("%s: exit status %d under Wine, %d on Linux" % (what, windows.returncode, linux.returncode))
    if linux.returncode != 0:
        fail("%s: exit status %d" % (what, linux.returncode))
    if compare_stdout and windows_check.unix_lines(windows.stdout) != linux.stdout:
        fail("%s: console differs at %s" % (what, windows_check.first_difference(
            linux.stdout, windows_check.unix_lines(windows.stdout))))
    want = windows_check.files_under(linux_dir)
    got = windows_check.files_under(windows_dir)
    if sorted(got) != sorted(want):
        fail("%s: files %s under Wine, %s on Linux" % (what, sorted(got), sorted(want)))
    for name in sorted(want):
        if not same(name, want[name], windows_check.unix_lines(got[name]), TABLES_TOLERANCE):
            fail("%s: %s differs at %s" % (what, name, windows_check.first_difference(
                want[name], windows_check.unix_lines(got[name]))))
    return len(want)


def main():
    version = project_version(WINDOWS_BUILD)
    path = os.path.join(WINDOWS_BUILD, "tarvelin-%s-win64.zip" % version)
    if not os.path.isfile(path):
        fail("no %s" % path)
    top = "tarvelin-%s-win64/" % version
    with_batch = os.path.isfile(os.path.join(WINDOWS_BUILD, "tarvelin-batch.exe"))
    if not with_batch:
        print("tarvelin-batch.exe is not built: not expected in the zip, its run skipped")
    answers = windows_check.read(os.path.join(EXAMPLES, "half_sine.answers"))

    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(WINDOWS_BUILD, "wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    with tempfile.TemporaryDirectory(prefix="tarvelin_zip_") as scratch:
        with zipfile.ZipFile(path) as archive:
            check_contents(archive, top, with_batch)
            archive.extractall(os.path.join(scratch, "unpacked"))
        unpacked = os.path.join(scratch, "unpacked", top)
        programs = ["tarvelin.exe"] + (["tarvelin-batch.exe"] if with_batch else [])
        for program in programs + ["tarvelin.dll"]:
            check_self_contained(os.path.join(unpacked, program))

        windows_check.start_wine(env)
        try:
            linux_dir = new_run_folder(scratch, "linux")
            linux = run([os.path.join(LINUX_BUILD, "tarvelin")], linux_dir, answers)
            windows_dir = new_run_folder(scratch, "wine")
            windows = run(["wine", os.path.join(unpacked, "tarvelin.exe")], windows_dir, answers, env)
            count = compare("tarvelin.exe", linux, windows, linux_dir, windows_dir, True)
            summary = "zip: %s checked; tarvelin.exe wrote the Linux build's %d files" % (
                os.path.basename(path), count)
            if with_batch:
                arguments = ["-o", "out", "half_sine.txt"]
                linux_dir = new_run_folder(scratch, "linux-batch")
                linux = run([os.path.join(LINUX_BUILD, "tarvelin-batch")] + arguments, linux_dir, b"")
                windows_dir = new_run_folder(scratch, "wine-batch")
                windows = run(["wine", os.path.join(unpacked, "tarvelin-batch.exe")] + arguments,
                              windows_dir, b"", env)
                count = compare("tarvelin-batch.exe", linux, windows, linux_dir, windows_dir, False)
                summary += ", tarvelin-batch.exe its %d files" % count
        finally:
            subprocess.run(["wineserver", "-k"], env=env)
    print(summary)


if __name__ == "__main__":
    main()
