# The project's commands. `make run` and `make test` are all a fresh machine needs.
BUILD ?= build
JOBS ?= 2
# ccache, where scripts/ensure-tools put it, so that the trees built with the
# same compiler and flags (the Release build and the package's, the two
# Windows builds) compile each file once.
LAUNCHER = $$(command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all build run test check clean test-sanitize example validate plot windows windows-check fuzz fuzz-short bench stress pow-check e4-check
.PHONY: install uninstall package test-dist test-tsan

all: build

build:
	@scripts/ensure-tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(LAUNCHER)
	cmake --build $(BUILD) -j $(JOBS)

# Interactive run in a scratch directory that holds the example records.
run: build
	rm -rf $(BUILD)/scratch && mkdir -p $(BUILD)/scratch
	cp examples/*.txt $(BUILD)/scratch/ 2>/dev/null || true
	cd $(BUILD)/scratch && ../tarvelin

# One example of examples/ with its answers, e.g. `make example NAME=half_sine`.
# At a terminal the program still waits for a key at its end.
example: build
	@test -n "$(NAME)" -a -f examples/$(NAME).answers || \
		{ echo "usage: make example NAME=<one of: $(basename $(notdir $(wildcard examples/*.answers)))>"; exit 2; }
	rm -rf $(BUILD)/example-$(NAME) && mkdir -p $(BUILD)/example-$(NAME)
	cp examples/$(NAME).txt $(BUILD)/example-$(NAME)/
	cd $(BUILD)/example-$(NAME) && ../tarvelin < $(CURDIR)/examples/$(NAME).answers
	@echo && ls -l $(BUILD)/example-$(NAME)

# Everything CI runs: the suite, the suite again under the sanitizers, short
# fuzz runs, and the recorded runs with the Windows build under Wine.
test: check test-sanitize test-tsan fuzz-short windows-check test-dist

# The suite on the Release build alone, for day-to-day work.
check: build
	@scripts/ensure-plot-tools
	@scripts/ensure-browser
	@scripts/ensure-python-tools
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# The bank pass micro-benchmark (where Google Benchmark is installed) and the
# four whole-run cases, each with one thread and with two; BASE=<another
# tarvelin> runs that one in turn and prints the ratios and whether the files
# agree. Then 500 records through one tarvelin-batch, against BASE's side
# running them one process at a time, and the batch's other cases. Last the
# Python package: 1M samples x 125 frequencies, and 1,000 short calls, each
# against the library's own call.
bench: build
	@if cmake --build $(BUILD) -j $(JOBS) --target bank_pass_bench 2>/dev/null; then \
		$(BUILD)/bench/bank_pass_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; \
	else echo "Google Benchmark not found: micro-benchmark skipped"; fi
	python3 bench/run_bench.py $(BUILD)/tarvelin $(BASE)
	@scripts/ensure-python-tools
	/usr/bin/python3 bench/python_bench.py $(BUILD)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# in its own build folder, but for the checks labelled `once` (browser, plots,
# symbols, long numeric sweeps) that the Release stage has run. -O1 compiles
# in about half the time of -O2 and the sanitizers see the same accesses. A
# sanitizer stop exits with 86, so it can never pass for the program's own
# status 1 in a test that expects a fatal check.
SANITIZE_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=exitcode=86:detect_leaks=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

test-sanitize:
	@scripts/ensure-tools
	@scripts/ensure-browser
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_SANITIZE=ON \
		"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" $(LAUNCHER)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -LE once

# The tests that share a bank among threads or use the worker pool, and
# every end-to-end and batch run with the passes on two threads (a batch's
# records each asking the pool for helpers), under ThreadSanitizer in a
# build folder of its own. A race stops the run with status 86.
TSAN_BUILD ?= build-tsan
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:exitcode=86
TSAN_UNIT_TESTS = 'ScanTimeHistory.*:Passes.*:PrimaryPass.*:ResidualPass.*:*ResidualPassTest.*:SplitChannels.*:RunTeam.*:StepBankOverBlocks.*:WorkerPool.*:Barrier.*:SpectraFromSamples.*:ReversalConsumers.*'

test-tsan:
	@scripts/ensure-tools
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_TSAN=ON $(LAUNCHER)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target unit_tests e2e_tests batch_tests
	$(TSAN_ENV) GTEST_FILTER=$(TSAN_UNIT_TESTS) \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '^unit_tests/'
	$(TSAN_ENV) TARVELIN_THREADS=2 \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '^(e2e|batch)_tests/'

# docs/validation.md and docs/validation.png from the engine against the
# analytic half-sine responses; a desk build of its own beside build/.
DESK_BUILD ?= build-desk
DESK_FLAGS = -std=c++20 -O2 -Wall -Wextra -Werror -ffp-contract=off -I.

validate:
	@scripts/ensure-tools
	@scripts/ensure-plot-tools
	cmake -S . -B $(DESK_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(DESK_BUILD) -j $(JOBS) --target tarvelin_core
	$(CXX) $(DESK_FLAGS) docs/validation/srs_validation.cpp $(DESK_BUILD)/libtarvelin_core.a \
		-o $(DESK_BUILD)/srs_validation
	python3 docs/validation/make_validation.py $(DESK_BUILD)/srs_validation $(DESK_BUILD)/validation docs

# The spectra of a finished run as RUN_DIR/srs_plot.png and .svg, e.g.
# `make plot DIR=build/example-half_sine`, or of every run in a batch's
# output folder; the script installed as tarvelin-plot.
plot:
	@test -n "$(DIR)" || { echo "usage: make plot DIR=<directory of a finished run, or a batch's output folder>"; exit 2; }
	@scripts/ensure-plot-tools
	scripts/plot_srs.sh $(DIR)

# libFuzzer runs of the four fuzz targets (clang, its own build folder):
# 60 s each, or 30 s each for CI. A find stops the run and is kept under
# build-fuzz/artifacts.
fuzz:
	JOBS=$(JOBS) scripts/fuzz 60

fuzz-short:
	JOBS=$(JOBS) scripts/fuzz 30

# tarvelin.exe and tarvelin-batch.exe for 64-bit Windows, cross-compiled with
# MinGW-w64, and the recorded runs of tests/e2e/cases replayed with them
# under Wine.
WINDOWS_BUILD ?= build-windows

windows:
	@scripts/ensure-windows-tools
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(LAUNCHER)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tarvelin tarvelin-batch

windows-check: windows
	@scripts/ensure-windows-tools --wine
	WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wineprefix \
		JOBS=$(JOBS) python3 scripts/windows_check.py $(WINDOWS_BUILD)/tarvelin.exe tests/e2e/cases

# The largest runs the program accepts (20000 channels; a 4,000,000-point
# record resampled) under the sanitizer build. Too slow for every test run.
stress:
	scripts/stress

# The exact pow against std::pow on 10^8 arguments, bit for bit: the count,
# the mismatches (must be 0), the fallback rate and ns per pow of both, and
# the error figures its keep rule rests on. About ten seconds; N=<count> for
# another count, SEED=<number> for other arguments, B=<exponent> for one
# exponent throughout. The test suite runs it on 10^6 (exact_pow_check_short).
pow-check: build
	cmake --build $(BUILD) -j $(JOBS) --target exact_pow_check
	$(BUILD)/bench/exact_pow_check $(or $(N),100000000) $(or $(SEED),1) $(if $(B),b=$(B))

# The result files' number writer compared with format_text on N values
# (default 10^8), byte for byte. The suite runs 10^6 (e4_check_short).
e4-check: build
	cmake --build $(BUILD) -j $(JOBS) --target e4_check
	$(BUILD)/bench/e4_check $(N)

# Both programs, their manual pages, the README and the examples under
# PREFIX, staged under DESTDIR when given; builds first only what is out of
# date, so `make && sudo make install` does not configure again as root.
# `make uninstall` (with the same DESTDIR) removes what the last install wrote.
PREFIX ?= /usr/local

install:
	@test -f $(BUILD)/CMakeCache.txt || $(MAKE) --no-print-directory build
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(abspath $(DESTDIR)) cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

uninstall:
	@test -f $(BUILD)/tarvelin_uninstall.cmake || { echo "make uninstall: nothing was installed from $(BUILD)"; exit 1; }
	DESTDIR=$(abspath $(DESTDIR)) cmake -P $(BUILD)/tarvelin_uninstall.cmake

# $(DIST_BUILD)/tarvelin_<version>_<arch>.deb and, cross-compiled,
# $(DIST_WINDOWS_BUILD)/tarvelin-<version>-win64.zip, each from a build
# folder of its own without the tests.
DIST_BUILD ?= build-dist
DIST_WINDOWS_BUILD ?= build-dist-windows

package:
	@scripts/ensure-tools
	@scripts/ensure-dist-tools
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(LAUNCHER)
	cmake --build $(DIST_BUILD) -j $(JOBS) --target package
	@scripts/ensure-windows-tools
	cmake -S . -B $(DIST_WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(LAUNCHER)
	cmake --build $(DIST_WINDOWS_BUILD) -j $(JOBS) --target package

# The install and uninstall, the manual pages, and both packages unpacked
# and run on an example (the zip's programs under Wine).
test-dist: package
	@scripts/ensure-windows-tools --wine
	@scripts/ensure-python-tools
	tests/dist/run_tests.sh $(DIST_BUILD) $(DIST_WINDOWS_BUILD)
