"""The fatigue damage and extreme response spectra, rainflow counting and the
equivalent half-sine from Python, against tarvelin-batch and against what
they mean. Run by ctest with the environment test_tarvelin.py describes."""

import ctypes
import json
import math
import os

import numpy as np
import pytest

import tarvelin
from tarvelin import _library as c
from test_tarvelin import EXAMPLES, assert_same_bits, multichannel, run_batch

# ASTM E1049-85's example history and its cycles in the order counted:
# (range, mean, count).
ASTM_HISTORY = [-2, 1, -3, 5, -1, 3, -4, 4, -2]
ASTM_CYCLES = [(3, -0.5, 0.5), (4, -1, 0.5), (4, 1, 1), (8, 1, 0.5), (9, 0.5, 0.5), (8, 0, 0.5), (6, 1, 0.5)]


def test_rainflow_counts_the_astm_example():
    cycles = tarvelin.rainflow(ASTM_HISTORY)
    assert list(zip(*cycles)) == ASTM_CYCLES
    counted = {}
    for r, n in zip(cycles.ranges, cycles.counts):
        counted[r] = counted.get(r, 0) + n
    assert counted == {3: 0.5, 4: 1.5, 6: 0.5, 8: 1.0, 9: 0.5}


def test_rainflow_takes_any_layout_and_only_reversals_matter():
    history = np.array(ASTM_HISTORY, dtype=np.float64)
    # Points between reversals, repeated points and a wider dtype or a view
    # with a stride change nothing.
    filled = np.concatenate([np.linspace(a, b, 7)[:-1] for a, b in zip(history[:-1], history[1:])] + [history[-1:]])
    spread = np.zeros((len(filled), 3))
    spread[:, 1] = filled
    views = {
        "list of ints": ASTM_HISTORY,
        "int16": history.astype(np.int16),
        "float32": history.astype(np.float32),
        "reversed twice": history[::-1].copy()[::-1],
        "a column of a row-major array": spread[:, 1],
        "repeated points": np.repeat(history, 3),
    }
    for what, signal in views.items():
        got = tarvelin.rainflow(signal)
        assert list(zip(*got)) == ASTM_CYCLES, what


@pytest.mark.parametrize("signal, cycles", [
    ([], []),
    ([4.0], []),
    ([1.0, 1.0, 1.0], []),
    ([0.0, 1.0, 2.0, 3.5], [(3.5, 1.75, 0.5)]),
    ([0.0, 2.0, 0.0], [(2.0, 1.0, 0.5), (2.0, 1.0, 0.5)]),
], ids=["empty", "one point", "flat", "ramp", "one excursion"])
def test_rainflow_edges(signal, cycles):
    assert list(zip(*tarvelin.rainflow(signal))) == cycles


def test_rainflow_refuses_what_is_no_history():
    with pytest.raises(tarvelin.TarvelinError, match="point 3 of the signal is nan") as raised:
        tarvelin.rainflow([0.0, 1.0, -1.0, math.nan, 2.0])
    assert raised.value.sample == 3
    with pytest.raises(ValueError, match="1-D"):
        tarvelin.rainflow(np.zeros((4, 2)))
    with pytest.raises(TypeError, match="real numbers"):
        tarvelin.rainflow(["a", "b"])


def test_fds_and_ers_conveniences_and_the_constants():
    samples = multichannel(3000)
    both = tarvelin.srs(samples, 25000.0, spectra=("fds", "ers"), b=4)
    fds = tarvelin.fds(samples, 25000.0, b=4)
    ers = tarvelin.ers(samples, 25000.0, b=4)
    assert_same_bits(fds.fds, both.fds, "fds")
    assert_same_bits(fds.fds_cycles, both.fds_cycles, "fds_cycles")
    assert_same_bits(ers.ers_neg, both.ers_neg, "ers_neg")
    assert both.fds.shape == both.ers_pos.shape == both.pos.shape
    assert fds.ers_pos is None and ers.fds is None
    assert np.all(both.fds_cycles >= 1) and np.all(both.ers_pos >= 0) and np.all(both.ers_neg <= 0)
    # The stress is K z and the damage is divided by C: D scales by K^b / C
    # (to rounding), and the cycles do not change.
    scaled = tarvelin.fds(samples, 25000.0, b=4, fds_k=10.0, fds_c=3.0)
    np.testing.assert_allclose(scaled.fds, both.fds * 10.0**4 / 3.0, rtol=1e-12)
    assert_same_bits(scaled.fds_cycles, both.fds_cycles, "cycles")
    # The extreme response is the relative displacement's peaks times wn^2.
    reldisp = tarvelin.srs(samples, 25000.0, spectra="reldisp").reldisp
    wn = 2 * np.pi * both.fn[:, None]
    np.testing.assert_allclose(both.ers_pos, wn * wn * reldisp.pos / 9.80665, rtol=1e-15)
    assert_same_bits(both.t_ers_neg, reldisp.t_neg, "t_ers_neg")
    frame = both.to_dataframe()
    assert [q for q in frame[0].columns if "fds" in q or "ers" in q] == [
        "fds", "fds_cycles", "ers_pos_g", "ers_neg_g", "t_ers_pos_s", "t_ers_neg_s"]


def write_record(folder, samples):
    with open(folder / "r.csv", "w") as record:
        record.write("az,ay,ax\n")
        for row in samples:
            record.write(",".join(repr(float(v)) for v in row) + "\n")


HALF_SINE_CASES = [
    ("half_sine.txt", ["--start=2"], dict(start=2), [None]),
    ("half_sine.txt", ["--start=20", "--damping=0", "--units=m/s2"], dict(start=20, damping=0.0), [None]),
    ("r.csv", ["--no-time-column", "--q=8", "--start=5", "--octave=6"], dict(q=8, start=5, octave=6),
     ["az", "ay", "ax"]),
]


@pytest.mark.parametrize("record, options, keywords, channels", HALF_SINE_CASES,
                         ids=["example", "undamped in m/s2", "three channels with q"])
def test_fit_half_sine_gives_the_batch_fit_bit_for_bit(tmp_path, record, options, keywords, channels):
    if record == "r.csv":
        write_record(tmp_path, multichannel(4000))
        path, rate, read = tmp_path / record, 25000.0, {"time_column": False}
    else:
        path, rate, read = os.path.join(EXAMPLES, record), 20000.0, {}
    if "--units=m/s2" in options:
        read["unit"] = "m/s^2"
    done = run_batch(tmp_path, ["--sample-rate=%r" % rate, "--fit-half-sine", *options], str(path))
    assert done.returncode == 0, done.stderr
    frame = tarvelin.read_record(path, sample_rate=rate, **read)
    result = tarvelin.srs(frame if channels[0] else frame.iloc[:, 0], spectra=("acceleration", "pvss"), **keywords)
    fits = tarvelin.fit_half_sine(result)
    if channels[0] is None:
        fits = [fits]
    stem = os.path.splitext(os.path.basename(str(path)))[0]
    for fit, channel in zip(fits, channels):
        folder = tmp_path / "out" / stem / (channel or "")
        with open(folder / "run.json") as report:
            want = json.load(report)["half_sine"]
        got = {"amplitude_g": fit.amplitude, "duration_ms": fit.duration * 1000, "delta_v_m_s": fit.delta_v,
               "max_overtest": fit.max_overtest, "max_overtest_hz": fit.max_overtest_hz}
        if "amplitude_m_s2" in want:
            got["amplitude_m_s2"] = fit.amplitude_m_s2
        assert_same_bits(list(got.values()), [want[k] for k in got], "%s %s" % (stem, channel))
        assert fit.max_overtest >= 1
    if record == "half_sine.txt" and keywords["start"] == 2:
        # The example is a 100 G, 11 ms half-sine, and the grid from 2 Hz
        # reaches below a fifth of 1/T.
        assert abs(fits[0].amplitude - 100) < 0.01 and abs(fits[0].duration - 0.011) < 1e-6
        assert fits[0].duration_determined


def test_fit_half_sine_needs_the_pseudo_velocity_spectrum():
    t = np.arange(2000) / 20000.0
    pulse = np.where(t < 0.005, 50 * np.sin(np.pi * t / 0.005), 0.0)
    with pytest.raises(ValueError, match="pvss"):
        tarvelin.fit_half_sine(tarvelin.srs(pulse, 20000.0, spectra=("acceleration", "reldisp")))
    # A grid that starts well above 1/T fits a pulse it cannot pin down.
    high = tarvelin.fit_half_sine(tarvelin.srs(pulse, 20000.0, start=400, spectra="pvss"))
    assert not high.duration_determined
    with pytest.raises(tarvelin.TarvelinError, match="nowhere a positive number"):
        tarvelin.fit_half_sine(tarvelin.srs(np.zeros(500), 20000.0, spectra="pvss"))


def test_the_c_fit_refuses_bad_frequencies_and_damping():
    fit = c.HalfSine()
    c.lib.tarvelin_half_sine_init(ctypes.byref(fit))
    error = c.Error()
    c.lib.tarvelin_error_init(ctypes.byref(error))
    pointer = ctypes.POINTER(ctypes.c_double)

    def call(fn, pv, damping):
        fn = np.asarray(fn, dtype=np.float64)
        pv = np.asarray(pv, dtype=np.float64)
        status = c.lib.tarvelin_fit_half_sine(fn.ctypes.data_as(pointer), pv.ctypes.data_as(pointer), fn.size,
                                              damping, ctypes.byref(fit), ctypes.byref(error))
        return status, error.message.decode()

    assert call([10, 20], [1, 1], 0.05)[0] == c.OK
    assert call([10, math.inf], [1, 1], 0.05) == (c.BAD_REQUEST, "natural frequency 1 is inf Hz: each must be a "
                                                                 "finite number above 0")
    assert call([10, 20], [1, 1], 1.0)[0] == c.BAD_REQUEST
    assert call([10, 20], [0, -1], 0.05)[0] == c.BAD_SAMPLES
    fit.size = 0
    assert call([10, 20], [1, 1], 0.05)[0] == c.INVALID_ARGUMENT


def test_the_first_interface_init_writes_only_its_own_fields():
    request = c.Request()
    request.fds_k = request.fds_c = 7.0
    c.lib.tarvelin_request_init(ctypes.byref(request))
    assert request.size == c.Request.fds_k.offset
    assert (request.fds_k, request.fds_c) == (7.0, 7.0)
    assert request.damping == 0.05
    c.lib.tarvelin_request_init_sized(ctypes.byref(request), ctypes.sizeof(request))
    assert request.size == ctypes.sizeof(request)
    assert (request.fds_k, request.fds_c) == (1.0, 1.0)
