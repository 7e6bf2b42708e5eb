"""Shock response spectra, fatigue damage and extreme response spectra,
rainflow counting and the equivalent half-sine with tarvelin's engine, from
numpy and pandas.

    >>> import numpy as np, tarvelin
    >>> t = np.arange(2000) / 20000.0
    >>> accel = np.where(t < 0.011, 100 * np.sin(np.pi * t / 0.011), 0.0)
    >>> result = tarvelin.srs(accel, 20000.0)
    >>> result.fn[:3], result.abs[:3]

The spectra are those tarvelin-batch writes to spectrum.csv for the same
samples read with --sample-rate, bit for bit. The computation runs in
libtarvelin with the GIL released: threads of one process compute at once.
"""

import ctypes
import math
import threading

import numpy as np

from . import _library as _c

__all__ = ["srs", "fds", "ers", "rainflow", "fit_half_sine", "read_record", "SrsResult", "Peaks", "Cycles",
           "HalfSine", "TarvelinError", "RecordError", "SPECTRA", "__version__"]

__version__ = _c.lib.tarvelin_version().decode()

#: The spectra srs can compute, and their units.
#: fds, the fatigue damage spectrum, has no unit: its damage sum and cycles.
SPECTRA = {"acceleration": "g", "pvss": "m_s", "reldisp": "m", "relvel": "m_s", "fds": "", "ers": "g"}
_SPECTRUM_BITS = {"acceleration": 1, "pvss": 2, "reldisp": 4, "relvel": 8, "fds": 16, "ers": 32}
_ALGORITHMS = {"smallwood": 0, "kelly-richman": 1, "kelly_richman": 1}


class TarvelinError(ValueError):
    """An input the engine refuses: the message says why. channel and sample
    (or None) say where in the samples; status is the library's code."""

    def __init__(self, message, status=None, channel=None, sample=None):
        super().__init__(message)
        self.status = status
        self.channel = channel
        self.sample = sample


class RecordError(TarvelinError):
    """A record that breaks tarvelin-batch's strict rules, or cannot be read:
    path, line and column (0 when the fault is the whole record's) and the
    batch's own message."""

    def __init__(self, path, line, column, message, status=None):
        where = str(path) + (":%d" % line if line else "")
        super().__init__("%s: %s" % (where, message), status)
        self.path = str(path)
        self.line = line
        self.column = column
        self.reason = message


class Peaks:
    """One spectrum's peaks: pos, neg (at or below 0) and the times t_pos,
    t_neg (s) each was first reached, shaped (frequencies, channels)."""

    __slots__ = ("pos", "neg", "t_pos", "t_neg")

    def __init__(self, pos, neg, t_pos, t_neg):
        self.pos, self.neg, self.t_pos, self.t_neg = pos, neg, t_pos, t_neg

    def __repr__(self):
        return "Peaks(pos=%r, neg=%r)" % (self.pos, self.neg)


class SrsResult:
    """The spectra of srs(): fn (Hz); the acceleration's pos, neg, abs,
    t_pos, t_neg (G, s) and the fatigue sum, shaped (frequencies, channels)
    (frequencies alone for a 1-D input); spectra, each asked spectrum's
    Peaks by name (also as attributes: result.pvss.pos); with "fds", fds
    (the damage) and fds_cycles; with "ers", ers_pos, ers_neg (G), t_ers_pos
    and t_ers_neg (s), shaped as the others (None when not asked for);
    damping, the ratio used; and each channel's dt, t_end and samples."""

    def __init__(self, fn, values, asked, channels, timing, one_dimensional, damping):
        self.fn = fn
        self.channels = channels
        self.damping = damping
        self._one = one_dimensional
        # Views into the one block of values the call copied out.
        shaped = list(values[:, 0, :] if one_dimensional else values.transpose(0, 2, 1))
        self.pos, self.neg, self.abs, self.t_pos, self.t_neg, self.fatigue = shaped[:6]
        self.spectra = {"acceleration": Peaks(self.pos, self.neg, self.t_pos, self.t_neg)}
        for k, name in enumerate(("pvss", "reldisp", "relvel")):
            if name in asked:
                self.spectra[name] = Peaks(*shaped[6 + 4 * k:10 + 4 * k])
        self.fds = self.fds_cycles = None
        self.ers_pos = self.ers_neg = self.t_ers_pos = self.t_ers_neg = None
        if "fds" in asked:
            self.fds, self.fds_cycles = shaped[_c.FIELD_FDS:_c.FIELD_FDS + 2]
        if "ers" in asked:
            self.ers_pos, self.ers_neg, self.t_ers_pos, self.t_ers_neg = shaped[_c.FIELD_ERS:_c.FIELD_ERS + 4]
        self.dt, self.t_end, self.samples = timing

    def __getattr__(self, name):
        spectra = self.__dict__.get("spectra", {})
        if name in spectra:
            return spectra[name]
        raise AttributeError(name)

    def to_dataframe(self):
        """A DataFrame indexed by natural frequency (fn_hz), with a column
        level per channel over the columns of tarvelin-batch's spectrum.csv."""
        import pandas as pd

        columns = {}
        for k, channel in enumerate(self.channels):
            def of(a):
                return a if self._one else a[:, k]
            for name, values in (("pos_g", self.pos), ("neg_g", self.neg), ("abs_g", self.abs),
                                 ("t_pos_s", self.t_pos), ("t_neg_s", self.t_neg), ("fatigue", self.fatigue)):
                columns[(channel, name)] = of(values)
            for spectrum in ("pvss", "reldisp", "relvel"):
                if spectrum not in self.spectra:
                    continue
                p = self.spectra[spectrum]
                unit = SPECTRA[spectrum]
                columns[(channel, "%s_pos_%s" % (spectrum, unit))] = of(p.pos)
                columns[(channel, "%s_neg_%s" % (spectrum, unit))] = of(p.neg)
                columns[(channel, "t_%s_pos_s" % spectrum)] = of(p.t_pos)
                columns[(channel, "t_%s_neg_s" % spectrum)] = of(p.t_neg)
            if self.fds is not None:
                columns[(channel, "fds")] = of(self.fds)
                columns[(channel, "fds_cycles")] = of(self.fds_cycles)
            if self.ers_pos is not None:
                for name, values in (("ers_pos_g", self.ers_pos), ("ers_neg_g", self.ers_neg),
                                     ("t_ers_pos_s", self.t_ers_pos), ("t_ers_neg_s", self.t_ers_neg)):
                    columns[(channel, name)] = of(values)
        frame = pd.DataFrame(columns, index=pd.Index(self.fn, name="fn_hz"))
        frame.columns.names = ["channel", "quantity"]
        return frame

    def __repr__(self):
        return "SrsResult(%d frequencies from %g to %g Hz, channels %r)" % (
            len(self.fn), self.fn[0], self.fn[-1], list(self.channels))


def _request_template():
    request = _c.Request()
    _c.lib.tarvelin_request_init_sized(ctypes.byref(request), ctypes.sizeof(request))
    return request


_TEMPLATE = _request_template()


# The processors this process may use, looked up once: the library would
# look them up (files of the system's) on every call.
_PROCESSORS = _c.lib.tarvelin_processors()


def _threads(threads):
    if threads is None:
        return _PROCESSORS
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError("threads must be a whole number >= 1, or None for every processor")
    return int(threads)


def _fatigue_constant(value, name):
    if isinstance(value, bool):
        raise ValueError("%s must be a finite number above 0, not %r" % (name, value))
    number = float(value)
    if not (number > 0 and math.isfinite(number)):
        raise ValueError("%s must be a finite number above 0, not %r" % (name, value))
    return number


def _request(freqs, start, octave, bandwidth, stop, damping, q, b, algorithm, spectra, threads, fds_k=1.0,
             fds_c=1.0):
    request = _c.Request.from_buffer_copy(_TEMPLATE)
    keep = None
    if q is not None:
        q = float(q)
        if not q > 0.5:
            raise ValueError("q must be above 0.5 (the damping 1/(2q) below 1), not %r" % q)
        request.q = q
    else:
        damping = float(damping)
        if not 0 <= damping < 1:
            raise ValueError("damping must be >= 0 and < 1, not %r" % damping)
        request.damping = damping
    request.b = float(b)
    try:
        request.algorithm = _ALGORITHMS[algorithm]
    except (KeyError, TypeError):
        raise ValueError("algorithm must be 'smallwood' or 'kelly-richman', not %r" % (algorithm,)) from None
    if freqs is not None:
        keep = np.ascontiguousarray(np.asarray(freqs, dtype=np.float64).ravel())
        if keep.size == 0:
            raise ValueError("freqs holds no frequency")
        request.frequencies = keep.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
        request.frequency_count = keep.size
    else:
        request.start = float(start)
        if bandwidth is not None:
            request.bandwidth = float(bandwidth)
            if not request.bandwidth > 0:
                raise ValueError("bandwidth must be above 0 Hz, not %r" % bandwidth)
        else:
            if isinstance(octave, bool) or int(octave) != octave:
                raise ValueError("octave must be a whole number from 1 to 48, not %r" % (octave,))
            request.octave = int(octave)
        if stop is not None:
            request.stop = float(stop)
            if not request.stop > 0:
                raise ValueError("stop must be above 0 Hz, not %r" % stop)
    if isinstance(spectra, str):
        spectra = (spectra,)
    bits = 0
    asked = []
    for name in spectra:
        if name not in _SPECTRUM_BITS:
            raise ValueError("%r is none of the spectra %s" % (name, ", ".join(SPECTRA)))
        bits |= _SPECTRUM_BITS[name]
        asked.append(name)
    request.spectra = bits
    request.fds_k = _fatigue_constant(fds_k, "fds_k")
    request.fds_c = _fatigue_constant(fds_c, "fds_c")
    request.threads = _threads(threads)
    return request, keep, asked


def _as_samples(accel):
    """float64 samples, converted from any other real dtype (integers,
    float32, ...; a copy), or refused."""
    array = np.asarray(accel)
    if array.dtype == np.float64 and array.dtype.isnative:
        return array
    if array.dtype.kind not in "iufb":
        raise TypeError("samples must be real numbers, not %s" % array.dtype)
    return array.astype(np.float64)


def _even_rate(index):
    """The rate of a time index, checked even as tarvelin-batch checks a
    record's steps: the smallest within 5 % of the largest."""
    import pandas as pd

    if isinstance(index, pd.TimedeltaIndex):
        times = index.total_seconds().to_numpy(dtype=np.float64)
    elif isinstance(index, pd.DatetimeIndex):
        times = (index - index[0]).total_seconds().to_numpy(dtype=np.float64)
    else:
        times = np.asarray(index, dtype=np.float64)
    if times.size < 2:
        raise ValueError("the DataFrame's index has fewer than two times")
    steps = np.diff(times)
    if not np.all(np.isfinite(steps)) or steps.min() <= 0:
        raise ValueError("the DataFrame's index must be times that ascend")
    if steps.min() < 0.95 * steps.max():
        raise ValueError("the DataFrame's index is not evenly spaced: steps from %g to %g s" % (steps.min(), steps.max()))
    return (times.size - 1) / (times[-1] - times[0])


def _channels(samples):
    """One Channel per column, where the column lies: strides in whole
    doubles on aligned memory, else a copy that has them."""
    if samples.ndim == 1:
        samples = samples[:, None]
    itemsize = samples.itemsize
    if not samples.flags.aligned or any(s % itemsize for s in samples.strides):
        samples = np.ascontiguousarray(samples)
    count, width = samples.shape
    channels = (_c.Channel * width)()
    base = samples.ctypes.data
    row, column = samples.strides
    for k in range(width):
        channels[k].samples = base + k * column
        channels[k].count = count
        channels[k].stride = row // itemsize
    return channels, samples


def _copied(pointer, count):
    """count doubles from the library's memory, copied into an array."""
    address = ctypes.cast(pointer, ctypes.c_void_p).value
    return np.frombuffer((ctypes.c_double * count).from_address(address), dtype=np.float64).copy()


def _raise(error, status, names):
    message = error.message.decode(errors="replace")
    if status == _c.OUT_OF_MEMORY:
        raise MemoryError(message)
    channel = error.channel if error.channel >= 0 else None
    sample = error.sample if error.sample >= 0 else None
    # A DataFrame's channel by its column's name too.
    if channel is not None and names is not None and channel < len(names) and names[channel] != channel:
        message += " (column %r)" % (names[channel],)
    raise TarvelinError(message, status, channel, sample)


def srs(accel, sample_rate=None, *, freqs=None, start=10, octave=12, bandwidth=None, stop=None, damping=0.05,
        q=None, b=6.4, algorithm="smallwood", spectra=("acceleration",), fds_k=1.0, fds_c=1.0, threads=None):
    """The shock response spectra of accel.

    accel: a 1-D array of samples, a 2-D array with channels as columns, or a
    pandas DataFrame (or Series) whose index is time; samples in G, evenly
    spaced. Arrays of any strides are read where they lie (a transposed or
    sliced view needs no copy); integer, float32 or other real arrays are
    converted to float64 (a copy); a NaN or infinite sample raises
    TarvelinError naming its index and channel.
    sample_rate: samples/s, above 0; for a DataFrame, when not given, the
    rate read_record stated or the mean rate of its index, which must be
    evenly spaced. Sample k is timed k / sample_rate s from 0.
    freqs: the natural frequencies (Hz, ascending) instead of the grid from
    start at 1/octave octave (or a constant bandwidth in Hz) up to stop, or,
    without stop, to the first frequency above an eighth of the rate.
    damping (0 <= damping < 1) or q (the damping is 1/(2q)); b, the fatigue
    exponent; algorithm, "smallwood" or "kelly-richman"; spectra, any of
    "acceleration", "pvss", "reldisp", "relvel", "fds" (the fatigue damage
    spectrum: rainflow cycles of the stress fds_k z, z the relative
    displacement in m, each adding n (range / 2)^b / fds_c) and "ers" (the
    extreme response spectrum, the peaks of wn^2 z in G); threads, the
    threads to step with (None: every processor this process may use).

    Returns an SrsResult. Raises ValueError (TarvelinError for what the
    engine refuses) for a bad setting or sample, TypeError for samples that
    are not real numbers.
    """
    names = None
    one_dimensional = False
    pd = None
    if not isinstance(accel, np.ndarray):
        try:
            import pandas as pd
        except ImportError:
            pass
    if pd is not None and isinstance(accel, (pd.DataFrame, pd.Series)):
        frame = accel.to_frame() if isinstance(accel, pd.Series) else accel
        if sample_rate is None:
            sample_rate = frame.attrs.get("sample_rate") or _even_rate(frame.index)
        names = list(frame.columns)
        one_dimensional = isinstance(accel, pd.Series)
        samples = _as_samples(frame.to_numpy())
    else:
        samples = _as_samples(accel)
        one_dimensional = samples.ndim == 1
    if samples.ndim not in (1, 2):
        raise ValueError("samples must be a 1-D array, or 2-D with channels as columns; this one has %d dimensions"
                         % samples.ndim)
    if samples.size == 0:
        raise ValueError("no samples: the array is empty (shape %s)" % (samples.shape,))
    if sample_rate is None:
        raise ValueError("sample_rate is needed for an array")
    rate = float(sample_rate)
    if not (rate > 0 and math.isfinite(rate)):
        raise ValueError("sample_rate must be a finite number above 0, not %r" % sample_rate)
    request, keep, asked = _request(freqs, start, octave, bandwidth, stop, damping, q, b, algorithm, spectra,
                                    threads, fds_k, fds_c)
    channels, samples = _channels(samples)
    width = len(channels)
    if names is None:
        names = list(range(width))
    result = ctypes.POINTER(_c.Spectra)()
    error = _c.Error()
    error.size = ctypes.sizeof(_c.Error)
    status = _c.lib.tarvelin_spectra_compute(channels, width, rate, ctypes.byref(request), ctypes.byref(result),
                                             ctypes.byref(error))
    del keep
    if status != _c.OK:
        _raise(error, status, names)
    try:
        got = result.contents
        count = got.frequency_count
        fn = _copied(got.fn, count)
        fields = got.field_count
        values = _copied(got.values, fields * width * count).reshape(fields, width, count)
        damping_used = got.damping
        each = [got.channels[k] for k in range(width)]
        timing = (np.array([e.dt for e in each]), np.array([e.t_end for e in each]),
                  np.array([e.samples for e in each], dtype=np.uint64))
    finally:
        _c.lib.tarvelin_spectra_free(result)
    if one_dimensional:
        timing = tuple(t[0] for t in timing)
    return SrsResult(fn, values, asked, names, timing, one_dimensional, damping_used)


def fds(accel, sample_rate=None, *, fds_k=1.0, fds_c=1.0, **settings):
    """srs(accel, sample_rate, spectra=("fds",), ...): the fatigue damage
    spectrum in result.fds and its cycle counts in result.fds_cycles; the
    exponent is b (6.4 unless given). Every other setting as for srs."""
    return srs(accel, sample_rate, spectra=("fds",), fds_k=fds_k, fds_c=fds_c, **settings)


def ers(accel, sample_rate=None, **settings):
    """srs(accel, sample_rate, spectra=("ers",), ...): the extreme response
    spectrum in result.ers_pos, ers_neg (G), t_ers_pos and t_ers_neg (s).
    Every other setting as for srs."""
    return srs(accel, sample_rate, spectra=("ers",), **settings)


class Cycles:
    """Rainflow cycles: ranges (> 0), means and counts (1 for a whole cycle,
    0.5 for a half), arrays in the order counted."""

    __slots__ = ("ranges", "means", "counts")

    def __init__(self, ranges, means, counts):
        self.ranges, self.means, self.counts = ranges, means, counts

    def __iter__(self):
        return iter((self.ranges, self.means, self.counts))

    def __len__(self):
        return len(self.ranges)

    def __repr__(self):
        return "Cycles(ranges=%r, means=%r, counts=%r)" % (self.ranges, self.means, self.counts)


def rainflow(signal):
    """The rainflow cycles of a 1-D history (ASTM E1049-85 three-point
    counting): its first and last points count as reversals and what is left
    in the residue counts as half cycles. Returns Cycles (ranges, means,
    counts; unpacks as a tuple of the three). A point that is not finite
    raises TarvelinError naming its index."""
    array = _as_samples(signal)
    if array.ndim != 1:
        raise ValueError("the signal must be 1-D, not shaped %s" % (array.shape,))
    itemsize = array.itemsize
    if not array.flags.aligned or array.strides[0] % itemsize:
        array = np.ascontiguousarray(array)
    result = ctypes.POINTER(_c.Cycles)()
    error = _c.Error()
    error.size = ctypes.sizeof(_c.Error)
    status = _c.lib.tarvelin_rainflow(array.ctypes.data if array.size else None, array.size,
                                      array.strides[0] // itemsize, ctypes.byref(result), ctypes.byref(error))
    if status != _c.OK:
        _raise(error, status, None)
    try:
        got = result.contents
        count = got.count
        arrays = [_copied(p, count) if count else np.empty(0) for p in (got.ranges, got.means, got.counts)]
    finally:
        _c.lib.tarvelin_cycles_free(result)
    return Cycles(*arrays)


class HalfSine:
    """The equivalent half-sine A sin(pi t / T), 0 <= t <= T: amplitude (G),
    amplitude_m_s2, duration (s), delta_v (m/s, 2AT/pi), max_overtest (the
    pulse's pseudo-velocity spectrum over the record's at its largest, >= 1)
    and max_overtest_hz, and duration_determined (False when the grid starts
    above a fifth of 1/T, which leaves A and T poorly determined)."""

    __slots__ = ("amplitude", "amplitude_m_s2", "duration", "delta_v", "max_overtest", "max_overtest_hz",
                 "duration_determined")

    def __init__(self, fit):
        self.amplitude = fit.amplitude_g
        self.amplitude_m_s2 = fit.amplitude_m_s2
        self.duration = fit.duration_s
        self.delta_v = fit.delta_v_m_s
        self.max_overtest = fit.max_overtest
        self.max_overtest_hz = fit.max_overtest_hz
        self.duration_determined = bool(fit.duration_determined)

    def __repr__(self):
        return "HalfSine(amplitude=%r G, duration=%r s, delta_v=%r m/s, max_overtest=%r at %r Hz)" % (
            self.amplitude, self.duration, self.delta_v, self.max_overtest, self.max_overtest_hz)


def _fit_one(fn, pv, damping):
    fn = np.ascontiguousarray(fn, dtype=np.float64)
    pv = np.ascontiguousarray(pv, dtype=np.float64)
    fit = _c.HalfSine()
    _c.lib.tarvelin_half_sine_init(ctypes.byref(fit))
    error = _c.Error()
    error.size = ctypes.sizeof(_c.Error)
    pointer = ctypes.POINTER(ctypes.c_double)
    status = _c.lib.tarvelin_fit_half_sine(fn.ctypes.data_as(pointer), pv.ctypes.data_as(pointer), fn.size,
                                           float(damping), ctypes.byref(fit), ctypes.byref(error))
    if status != _c.OK:
        _raise(error, status, None)
    return HalfSine(fit)


def fit_half_sine(result):
    """The equivalent half-sine of an SrsResult: the pulse whose
    pseudo-velocity spectrum, at the result's damping, is at least the
    result's absolute one (the larger of pvss pos and -neg) at every natural
    frequency, with the smallest largest over-test; tarvelin-batch
    --fit-half-sine's numbers. The result must hold "pvss" (srs(...,
    spectra=("acceleration", "pvss"))). Returns a HalfSine, or a list of one
    per channel for a 2-D result."""
    if "pvss" not in result.spectra:
        raise ValueError("fit_half_sine needs the pseudo-velocity spectrum: compute the result with "
                         "srs(..., spectra=(..., \"pvss\"))")
    pvss = result.spectra["pvss"]
    pv = np.maximum(pvss.pos, -pvss.neg)
    if result._one:
        return _fit_one(result.fn, pv, result.damping)
    return [_fit_one(result.fn, pv[:, k], result.damping) for k in range(pv.shape[1])]


def read_record(path, *, sample_rate=None, time_column=True, decimal_comma=False, unit=None, channels=None):
    """A record file read by tarvelin-batch's strict rules, as a DataFrame
    indexed by time (s) with a column per channel (its header name, else
    col<N>), values in G. sample_rate states the rate (as --sample-rate:
    sample k at k / sample_rate s); time_column=False reads every column as
    a channel (and needs sample_rate); unit is the value columns' unit
    ("g", "m/s^2", "ft/s^2"); channels picks columns by header name or
    number. The DataFrame's attrs["sample_rate"] holds the rate, which srs
    then uses. A line that breaks the rules raises RecordError with path,
    line, column and the batch's message."""
    import pandas as pd

    options = _c.ReadOptions()
    _c.lib.tarvelin_read_options_init(ctypes.byref(options))
    options.decimal_comma = 1 if decimal_comma else 0
    if sample_rate is not None:
        options.sample_rate = float(sample_rate)
        if not (options.sample_rate > 0 and math.isfinite(options.sample_rate)):
            raise ValueError("sample_rate must be a finite number above 0, not %r" % sample_rate)
    options.no_time_column = 0 if time_column else 1
    if unit is not None:
        options.unit = str(unit).encode()
    keep = None
    if channels is not None:
        keep = (ctypes.c_char_p * len(channels))(*[str(c).encode() for c in channels])
        options.channels = keep
        options.channel_count = len(channels)
    record = ctypes.POINTER(_c.Record)()
    error = _c.Error()
    error.size = ctypes.sizeof(_c.Error)
    status = _c.lib.tarvelin_record_read(str(path).encode(), ctypes.byref(options), ctypes.byref(record),
                                         ctypes.byref(error))
    if status != _c.OK:
        if status in (_c.RECORD_PROBLEM, _c.CANNOT_OPEN):
            raise RecordError(path, error.line, error.column, error.message.decode(errors="replace"), status)
        _raise(error, status, None)
    try:
        got = record.contents
        count, width = got.sample_count, got.channel_count
        times = np.ctypeslib.as_array(got.times, shape=(count,)).copy()
        values = np.ctypeslib.as_array(got.values, shape=(width, count)).copy()
        names = []
        for k in range(width):
            name = got.names[k].decode(errors="replace")
            names.append(name if name else "col%d" % got.columns[k])
        rate = got.sample_rate
    finally:
        _c.lib.tarvelin_record_free(record)
    frame = pd.DataFrame(values.T, index=pd.Index(times, name="time_s"), columns=names)
    frame.attrs["sample_rate"] = rate
    return frame
