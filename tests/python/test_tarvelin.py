"""The tarvelin package against tarvelin-batch, and on the inputs people
hand it: views, dtypes, DataFrames, bad values, several threads at once.

Run by ctest with TARVELIN_LIBRARY (the built library), TARVELIN_BATCH (the
built tarvelin-batch) and TARVELIN_EXAMPLES set."""

import math
import os
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import tarvelin

BATCH = os.environ["TARVELIN_BATCH"]
EXAMPLES = os.environ["TARVELIN_EXAMPLES"]


def run_batch(folder, options, record):
    done = subprocess.run([BATCH, *options, "-o", "out", record], cwd=folder, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    return done


def read_table(path):
    """spectrum.csv with every number read back exactly."""
    with open(path) as table:
        header = table.readline().strip().split(",")
        rows = [[float(field) for field in line.strip().split(",")] for line in table if line.strip()]
    return {name: np.array([row[k] for row in rows]) for k, name in enumerate(header)}


def assert_same_bits(a, b, what):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    assert a.shape == b.shape, what
    assert np.array_equal(a.view(np.uint64), b.view(np.uint64)), "%s: %r against %r" % (what, a, b)


def assert_table_is_result(table, frame, channel):
    """Every column of spectrum.csv equals the DataFrame's, bit for bit."""
    assert_same_bits(table.pop("fn_hz"), frame.index.to_numpy(), "fn_hz")
    for name, values in table.items():
        assert_same_bits(values, frame[(channel, name)].to_numpy(), "%s %s" % (channel, name))


@pytest.mark.parametrize("example, rate", [("half_sine.txt", 20000.0), ("pyroshock.txt", 100000.0),
                                           ("sawtooth.txt", 10000.0)])
def test_examples_give_the_batch_spectrum_table_bit_for_bit(tmp_path, example, rate):
    record = os.path.join(EXAMPLES, example)
    done = run_batch(tmp_path, ["--sample-rate=%r" % rate, "--spectra=acceleration,pvss,reldisp,relvel,fds,ers"],
                     record)
    assert done.returncode == 0, done.stderr
    frame = tarvelin.read_record(record, sample_rate=rate)
    result = tarvelin.srs(frame, spectra=("acceleration", "pvss", "reldisp", "relvel", "fds", "ers"))
    name = os.path.splitext(example)[0]
    table = read_table(tmp_path / "out" / name / "spectrum.csv")
    assert_table_is_result(table, result.to_dataframe(), frame.columns[0])


def multichannel(samples=2500, rate=25000.0):
    t = np.arange(samples) / rate
    return np.column_stack([
        30 * np.exp(-40 * t) * np.sin(2 * np.pi * 700 * t),
        np.where(t > 0.03, 6.5, -0.25),
        0.75 * np.exp(-90 * t) * np.sin(2 * np.pi * 2300 * t + 1) + 0.125,
    ])


SETTINGS = [
    ([], {}),
    (["--q=12", "--b=3.5", "--algorithm=kelly-richman", "--spectra=acceleration,pvss,relvel"],
     dict(q=12, b=3.5, algorithm="kelly-richman", spectra=("acceleration", "pvss", "relvel"))),
    (["--start=40", "--bandwidth=125", "--stop=9000", "--damping=0.03"],
     dict(start=40, bandwidth=125, stop=9000, damping=0.03, threads=2)),
    (["--octave=6", "--start=15.5", "--spectra=reldisp"], dict(octave=6, start=15.5, spectra=["reldisp"])),
    (["--frequencies=list.txt"], dict(freqs=[11.0, 250.0, 251.5, 6000.0])),
    (["--b=5", "--fds-k=3e6", "--fds-c=2e15", "--q=15", "--spectra=fds,ers"],
     dict(b=5, fds_k=3e6, fds_c=2e15, q=15, spectra=("fds", "ers"), threads=2)),
]


@pytest.mark.parametrize("options, keywords", SETTINGS)
def test_a_multichannel_record_gives_the_batch_tables_bit_for_bit(tmp_path, options, keywords):
    samples = multichannel()
    with open(tmp_path / "r.csv", "w") as record:
        record.write("az,ay,ax\n")
        for row in samples:
            record.write(",".join(repr(float(v)) for v in row) + "\n")
    (tmp_path / "list.txt").write_text("11\n250\n251.5\n6000\n")
    done = run_batch(tmp_path, ["--no-time-column", "--sample-rate=25000", *options], "r.csv")
    assert done.returncode == 0, done.stderr
    # The array itself, and the record read back, give the same.
    from_array = tarvelin.srs(samples, 25000.0, **keywords).to_dataframe()
    frame = tarvelin.read_record(tmp_path / "r.csv", sample_rate=25000, time_column=False)
    assert_same_bits(frame.to_numpy(), samples, "the record read")
    from_record = tarvelin.srs(frame, **keywords).to_dataframe()
    for k, name in enumerate(["az", "ay", "ax"]):
        table = read_table(tmp_path / "out" / "r" / name / "spectrum.csv")
        assert_table_is_result(dict(table), from_record, name)
        assert_table_is_result(dict(table), from_array, k)


def packed_field(samples):
    """A field of records of 28 bytes: its rows lie at strides that are no
    whole number of doubles."""
    packed = np.zeros(len(samples), dtype=[("x", "f8", (3,)), ("pad", "i4")])
    packed["x"] = samples
    return packed["x"]


def test_views_and_dtypes_give_the_spectra_of_a_float64_copy():
    samples = multichannel(1200)
    reference = tarvelin.srs(np.ascontiguousarray(samples), 25000.0, spectra="pvss")
    views = {
        "fortran order": np.asfortranarray(samples),
        "transposed twice": np.ascontiguousarray(samples.T).T,
        "every other row of a longer array": np.repeat(samples, 2, axis=0)[::2],
        "reversed twice": samples[::-1][::-1],
        "a packed structured array's field": packed_field(samples),
    }
    for what, view in views.items():
        got = tarvelin.srs(view, 25000.0, spectra="pvss")
        assert_same_bits(got.abs, reference.abs, what)
        assert_same_bits(got.pvss.neg, reference.pvss.neg, what)
    rounded = np.round(samples * 100)
    for dtype in (np.int16, np.int64, np.float32, np.dtype(">f8")):
        converted = rounded.astype(dtype)
        got = tarvelin.srs(converted, 25000.0)
        want = tarvelin.srs(converted.astype(np.float64), 25000.0)
        assert_same_bits(got.pos, want.pos, str(dtype))


def test_one_dimensional_input_gives_frequencies_alone_and_channels_their_own_columns():
    samples = multichannel(1500)
    whole = tarvelin.srs(samples, 25000.0)
    assert whole.pos.shape == (len(whole.fn), 3)
    for k in range(3):
        alone = tarvelin.srs(samples[:, k], 25000.0)
        assert alone.pos.shape == whole.fn.shape
        assert_same_bits(alone.pos, whole.pos[:, k], "channel %d" % k)
        assert alone.samples == 1500 and alone.dt == 1 / 25000.0
    assert list(whole.samples) == [1500] * 3


def test_a_dataframe_is_timed_by_its_index():
    samples = multichannel(1000)
    index = pd.Index(np.arange(1000) / 25000.0, name="time")
    frame = pd.DataFrame(samples, index=index, columns=["a", "b", "c"])
    by_index = tarvelin.srs(frame)
    by_rate = tarvelin.srs(samples, (len(index) - 1) / (index[-1] - index[0]))
    assert_same_bits(by_index.pos, by_rate.pos, "pos")
    assert list(by_index.to_dataframe().columns.get_level_values(0).unique()) == ["a", "b", "c"]
    series = tarvelin.srs(frame["b"])
    assert_same_bits(series.neg, by_rate.neg[:, 1], "a Series")
    uneven = frame.set_index(index.to_numpy() * np.r_[1.0, np.linspace(1, 1.2, 999)])
    with pytest.raises(ValueError, match="not evenly spaced"):
        tarvelin.srs(uneven)


def nan_at(k, channel):
    samples = multichannel(500)
    samples[k, channel] = math.nan
    return samples


BAD = [
    ("nan", lambda: tarvelin.srs(nan_at(123, 2), 25000.0), tarvelin.TarvelinError, "sample 123 of channel 2"),
    ("inf", lambda: tarvelin.srs(np.r_[0.0, 1.0, math.inf], 1000.0), tarvelin.TarvelinError, "sample 2 of channel 0"),
    ("rate 0", lambda: tarvelin.srs(np.ones(10), 0), ValueError, "sample_rate"),
    ("rate negative", lambda: tarvelin.srs(np.ones(10), -5.0), ValueError, "sample_rate"),
    ("rate nan", lambda: tarvelin.srs(np.ones(10), math.nan), ValueError, "sample_rate"),
    ("no rate", lambda: tarvelin.srs(np.ones(10)), ValueError, "sample_rate"),
    ("damping 1", lambda: tarvelin.srs(np.ones(10), 100.0, damping=1.0), ValueError, "damping"),
    ("damping negative", lambda: tarvelin.srs(np.ones(10), 100.0, damping=-0.01), ValueError, "damping"),
    ("q 0.5", lambda: tarvelin.srs(np.ones(10), 100.0, q=0.5), ValueError, "q must"),
    ("empty", lambda: tarvelin.srs(np.array([]), 100.0), ValueError, "no samples"),
    ("no rows", lambda: tarvelin.srs(np.zeros((0, 3)), 100.0), ValueError, "no samples"),
    ("one sample", lambda: tarvelin.srs(np.ones(1), 100.0), tarvelin.TarvelinError, "at least 2"),
    ("3-D", lambda: tarvelin.srs(np.ones((4, 4, 4)), 100.0), ValueError, "3 dimensions"),
    ("complex", lambda: tarvelin.srs(np.ones(10, complex), 100.0), TypeError, "real numbers"),
    ("strings", lambda: tarvelin.srs(np.array(["1", "2"]), 100.0), TypeError, "real numbers"),
    ("algorithm", lambda: tarvelin.srs(np.ones(10), 100.0, algorithm="fast"), ValueError, "kelly-richman"),
    ("spectrum", lambda: tarvelin.srs(np.ones(10), 100.0, spectra=("srs",)), ValueError, "none of the spectra"),
    ("start too high", lambda: tarvelin.srs(np.ones(10), 100.0, start=25), tarvelin.TarvelinError,
     "below 25 Hz, a quarter"),
    ("list not ascending", lambda: tarvelin.srs(np.ones(10), 100.0, freqs=[5, 4]), tarvelin.TarvelinError,
     "frequency 2 of the list, 4 Hz, does not ascend"),
    ("octave 0", lambda: tarvelin.srs(np.ones(10), 100.0, start=1, octave=0), tarvelin.TarvelinError,
     "from 1 to 48"),
    ("threads 0", lambda: tarvelin.srs(np.ones(10), 100.0, start=1, threads=0), ValueError, "threads"),
    ("fds_k 0", lambda: tarvelin.srs(np.ones(10), 100.0, start=1, spectra="fds", fds_k=0), ValueError, "fds_k"),
    ("fds_c nan", lambda: tarvelin.fds(np.ones(10), 100.0, start=1, fds_c=math.nan), ValueError, "fds_c"),
    ("damage overflow", lambda: tarvelin.fds(np.sin(np.arange(50.0)), 100.0, start=1, fds_k=1e200),
     tarvelin.TarvelinError, "beyond the range of a double"),
    ("overflow", lambda: tarvelin.srs(np.full(50, 1.7e308), 100.0, start=1), tarvelin.TarvelinError,
     "beyond the range of a double"),
]


@pytest.mark.parametrize("name, call, error, words", BAD, ids=[b[0] for b in BAD])
def test_bad_input_raises_a_clear_exception(name, call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_the_faulty_sample_is_located():
    with pytest.raises(tarvelin.TarvelinError) as raised:
        tarvelin.srs(nan_at(77, 1), 25000.0)
    assert (raised.value.channel, raised.value.sample) == (1, 77)
    frame = pd.DataFrame(nan_at(5, 2), index=np.arange(500) / 25000.0, columns=["az", "ay", "ax"])
    with pytest.raises(tarvelin.TarvelinError, match=r"sample 5 of channel 2 is nan.*\(column 'ax'\)"):
        tarvelin.srs(frame)


def test_a_bad_line_raises_the_batch_message_where_it_is(tmp_path):
    record = tmp_path / "bad.txt"
    record.write_text("time,az\n0,1\n0.001,2\n0.002,x\n0.003,4\n")
    done = run_batch(tmp_path, [], "bad.txt")
    assert done.returncode != 0
    with pytest.raises(tarvelin.RecordError) as raised:
        tarvelin.read_record(record)
    error = raised.value
    assert (error.path, error.line, error.column) == (str(record), 4, 2)
    # The batch says the same after the record's name and line.
    assert done.stderr.strip().endswith("bad.txt:4: " + error.reason), (done.stderr, error.reason)
    with pytest.raises(tarvelin.RecordError) as missing:
        tarvelin.read_record(tmp_path / "none.txt")
    assert missing.value.line == 0 and "cannot open" in str(missing.value)
    with pytest.raises(ValueError, match="not understood"):
        tarvelin.read_record(record, unit="furlongs")


def test_threads_at_once_give_the_results_of_one_at_a_time():
    inputs = [multichannel(3000 + 500 * k) for k in range(4)]
    alone = [tarvelin.srs(x, 25000.0, spectra=("acceleration", "relvel"), threads=1) for x in inputs]
    together = [None] * 8
    def compute(k):
        together[k] = tarvelin.srs(inputs[k % 4], 25000.0, spectra=("acceleration", "relvel"), threads=1 + k % 2)
    workers = [threading.Thread(target=compute, args=(k,)) for k in range(8)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for k, got in enumerate(together):
        want = alone[k % 4]
        assert_same_bits(got.pos, want.pos, "pos %d" % k)
        assert_same_bits(got.relvel.t_neg, want.relvel.t_neg, "relvel %d" % k)
        assert_same_bits(got.fatigue, want.fatigue, "fatigue %d" % k)


LAYOUTS = ["c", "fortran", "strided", "reversed"]


def laid_out(samples, layout):
    if layout == "fortran":
        return np.asfortranarray(samples)
    if layout == "strided":
        wide = np.zeros((samples.shape[0] * 3, samples.shape[1] + 2))
        wide[::3, 1:-1] = samples
        return wide[::3, 1:-1]
    if layout == "reversed":
        return np.ascontiguousarray(samples[::-1])[::-1]
    return np.ascontiguousarray(samples)


@settings(max_examples=40, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow])
@given(samples=st.integers(2, 400), channels=st.integers(1, 3), seed=st.integers(0, 2**32 - 1),
       dtype=st.sampled_from(["float64", "float32", "int32"]), layout=st.sampled_from(LAYOUTS),
       damping=st.floats(0, 0.5), octave=st.integers(1, 48), start=st.floats(1, 240),
       spectrum=st.sampled_from(list(tarvelin.SPECTRA)), threads=st.integers(1, 3))
def test_any_layout_dtype_and_setting_gives_each_channel_its_own_spectrum(samples, channels, seed, dtype, layout,
                                                                       damping, octave, start, spectrum, threads):
    values = np.random.default_rng(seed).normal(0, 50, (samples, channels)).astype(dtype)
    keywords = dict(damping=damping, octave=octave, start=start, spectra=(spectrum,), threads=threads)
    result = tarvelin.srs(laid_out(values, layout), 1000.0, **keywords)
    frequencies = len(result.fn)
    assert frequencies >= 1 and result.fn[0] == start
    assert result.pos.shape == (frequencies, channels)
    assert np.all(result.pos >= 0) and np.all(result.neg <= 0)
    assert_same_bits(result.abs, np.maximum(result.pos, -result.neg), "abs")
    for k in range(channels):
        alone = tarvelin.srs(values[:, k].astype(np.float64), 1000.0, **keywords)
        assert_same_bits(result.pos[:, k], alone.pos, "channel %d" % k)
        assert_same_bits(own_column(result, spectrum)[:, k], own_column(alone, spectrum), "channel %d" % k)


def own_column(result, spectrum):
    """A column only the spectrum gives."""
    if spectrum == "fds":
        return result.fds
    if spectrum == "ers":
        return result.t_ers_neg
    return getattr(result, spectrum).t_neg


def c_call(spoil):
    """tarvelin_spectra_compute called directly, after spoil(request,
    arguments) changed what a caller could get wrong."""
    import ctypes
    from tarvelin import _library as c

    samples = np.linspace(-1, 1, 100)
    request = c.Request()
    c.lib.tarvelin_request_init(ctypes.byref(request))
    request.start = 5
    channels = (c.Channel * 1)()
    channels[0].samples = samples.ctypes.data
    channels[0].count = 100
    channels[0].stride = 1
    result = ctypes.POINTER(c.Spectra)()
    error = c.Error()
    c.lib.tarvelin_error_init(ctypes.byref(error))
    arguments = {"channels": channels, "count": 1, "rate": 100.0, "request": ctypes.byref(request),
                 "result": ctypes.byref(result), "error": ctypes.byref(error)}
    spoil(request, arguments)
    status = c.lib.tarvelin_spectra_compute(arguments["channels"], arguments["count"], arguments["rate"],
                                            arguments["request"], arguments["result"], arguments["error"])
    if status == 0:
        c.lib.tarvelin_spectra_free(result)
    else:
        assert not result, "a failed call left a result"
    return status, error.message.decode()


def _first_request_size():
    from tarvelin import _library as c
    return c.Request.fds_k.offset


_FIRST_REQUEST_SIZE = _first_request_size()

C_CASES = [
    ("sound", lambda r, a: None, 0, ""),
    ("request size unset", lambda r, a: setattr(r, "size", 0), 1, "tarvelin_request_init"),
    ("null request", lambda r, a: a.update(request=None), 1, "request is null"),
    ("null result", lambda r, a: a.update(result=None), 1, "result is null"),
    ("null channels", lambda r, a: a.update(channels=None), 1, "channels is null"),
    ("no channel", lambda r, a: a.update(count=0), 3, "no channel"),
    ("no error struct", lambda r, a: a.update(error=None, count=0), 3, ""),
    ("algorithm", lambda r, a: setattr(r, "algorithm", 7), 2, "algorithm 7"),
    ("spectra bits", lambda r, a: setattr(r, "spectra", 64), 2, "names no spectrum"),
    ("fds K not positive", lambda r, a: (setattr(r, "spectra", 16), setattr(r, "fds_k", -1.0),
                                         setattr(r, "size", _FIRST_REQUEST_SIZE + 16)), 2,
     "spectrum's K must be"),
    # A caller built against the first interface holds no K or C; bad
    # values past its size are not read.
    ("first interface's request", lambda r, a: (setattr(r, "spectra", 16), setattr(r, "fds_c", 0.0),
                                                setattr(r, "size", _FIRST_REQUEST_SIZE)), 0, ""),
    ("request shorter than the first", lambda r, a: setattr(r, "size", _FIRST_REQUEST_SIZE - 1), 1,
     "tarvelin_request_init"),
    ("list without frequencies", lambda r, a: setattr(r, "frequency_count", 3), 1, "frequencies is null"),
    ("negative bandwidth", lambda r, a: setattr(r, "bandwidth", -5.0), 2, "bandwidth"),
    ("stop below start", lambda r, a: setattr(r, "stop", 2.0), 2, "below the starting frequency"),
    ("b not finite", lambda r, a: setattr(r, "b", math.inf), 2, "fatigue exponent"),
    ("q negative", lambda r, a: setattr(r, "q", -2.0), 2, "damping ratio"),
]


@pytest.mark.parametrize("name, spoil, status, words", C_CASES, ids=[c[0] for c in C_CASES])
def test_the_c_interface_refuses_what_a_caller_gets_wrong(name, spoil, status, words):
    got, message = c_call(spoil)
    assert got == status, message
    assert words in message
