"""The C interface of libtarvelin through ctypes: its structs, its
functions, and where the library is found."""

import ctypes
import os

_SIZE_T = ctypes.c_size_t


class Error(ctypes.Structure):
    _fields_ = [("size", _SIZE_T), ("status", ctypes.c_int), ("message", ctypes.c_char * 512),
                ("channel", ctypes.c_longlong), ("sample", ctypes.c_longlong),
                ("line", ctypes.c_ulonglong), ("column", ctypes.c_int), ("value", ctypes.c_double)]


class Request(ctypes.Structure):
    _fields_ = [("size", _SIZE_T), ("damping", ctypes.c_double), ("q", ctypes.c_double),
                ("b", ctypes.c_double), ("algorithm", ctypes.c_int), ("start", ctypes.c_double),
                ("octave", ctypes.c_int), ("bandwidth", ctypes.c_double), ("stop", ctypes.c_double),
                ("frequencies", ctypes.POINTER(ctypes.c_double)), ("frequency_count", _SIZE_T),
                ("spectra", ctypes.c_uint), ("threads", ctypes.c_int), ("fds_k", ctypes.c_double),
                ("fds_c", ctypes.c_double)]


class Channel(ctypes.Structure):
    _fields_ = [("samples", ctypes.c_void_p), ("count", _SIZE_T), ("stride", ctypes.c_ssize_t)]


class Peaks(ctypes.Structure):
    _fields_ = [(name, ctypes.POINTER(ctypes.c_double)) for name in ("pos", "neg", "t_pos", "t_neg")]


class ChannelSpectra(ctypes.Structure):
    _fields_ = [("dt", ctypes.c_double), ("t_end", ctypes.c_double), ("samples", ctypes.c_uint64),
                ("acceleration", Peaks), ("pvss", Peaks), ("reldisp", Peaks), ("relvel", Peaks),
                ("abs", ctypes.POINTER(ctypes.c_double)), ("fatigue", ctypes.POINTER(ctypes.c_double))]


class Spectra(ctypes.Structure):
    _fields_ = [("size", _SIZE_T), ("frequency_count", _SIZE_T), ("fn", ctypes.POINTER(ctypes.c_double)),
                ("channel_count", _SIZE_T), ("channels", ctypes.POINTER(ChannelSpectra)),
                ("spectra", ctypes.c_uint), ("values", ctypes.POINTER(ctypes.c_double)), ("field_count", _SIZE_T),
                ("damping", ctypes.c_double)]


class Cycles(ctypes.Structure):
    _fields_ = [("size", _SIZE_T), ("count", _SIZE_T)] + [
        (name, ctypes.POINTER(ctypes.c_double)) for name in ("ranges", "means", "counts")]


class HalfSine(ctypes.Structure):
    _fields_ = [("size", _SIZE_T)] + [
        (name, ctypes.c_double) for name in ("amplitude_g", "amplitude_m_s2", "duration_s", "delta_v_m_s",
                                             "max_overtest", "max_overtest_hz")] + [
        ("duration_determined", ctypes.c_int)]


class ReadOptions(ctypes.Structure):
    _fields_ = [("size", _SIZE_T), ("decimal_comma", ctypes.c_int), ("sample_rate", ctypes.c_double),
                ("no_time_column", ctypes.c_int), ("unit", ctypes.c_char_p),
                ("channels", ctypes.POINTER(ctypes.c_char_p)), ("channel_count", _SIZE_T)]


class Record(ctypes.Structure):
    _fields_ = [("size", _SIZE_T), ("channel_count", _SIZE_T), ("sample_count", _SIZE_T),
                ("sample_rate", ctypes.c_double), ("times", ctypes.POINTER(ctypes.c_double)),
                ("values", ctypes.POINTER(ctypes.c_double)), ("names", ctypes.POINTER(ctypes.c_char_p)),
                ("columns", ctypes.POINTER(ctypes.c_int))]


RESULT_FIELDS = 24
FIELD_FDS = 18
FIELD_ERS = 20

OK = 0
INVALID_ARGUMENT = 1
BAD_REQUEST = 2
BAD_SAMPLES = 3
GRID_OUT_OF_BOUNDS = 4
OVERFLOW = 5
OUT_OF_MEMORY = 6
CANNOT_OPEN = 7
RECORD_PROBLEM = 8


def _candidates():
    """TARVELIN_LIBRARY when set; the installed library, by the path the
    install wrote beside this file; then the system's search."""
    named = os.environ.get("TARVELIN_LIBRARY")
    if named:
        yield named
        return
    try:
        from . import _installed
        here = os.path.dirname(os.path.abspath(__file__))
        yield os.path.normpath(os.path.join(here, _installed.library_folder, "libtarvelin.so.1"))
    except ImportError:
        pass
    yield "libtarvelin.so.1"


def _load():
    failures = []
    for path in _candidates():
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            failures.append(str(error))
    raise ImportError("libtarvelin could not be loaded: " + "; ".join(failures))


lib = _load()

lib.tarvelin_version.restype = ctypes.c_char_p
lib.tarvelin_version.argtypes = []
lib.tarvelin_error_init.argtypes = [ctypes.POINTER(Error)]
lib.tarvelin_request_init_sized.argtypes = [ctypes.POINTER(Request), _SIZE_T]
lib.tarvelin_request_init.argtypes = [ctypes.POINTER(Request)]
lib.tarvelin_processors.restype = ctypes.c_int
lib.tarvelin_processors.argtypes = []
lib.tarvelin_spectra_compute.restype = ctypes.c_int
lib.tarvelin_spectra_compute.argtypes = [ctypes.POINTER(Channel), _SIZE_T, ctypes.c_double, ctypes.POINTER(Request),
                                         ctypes.POINTER(ctypes.POINTER(Spectra)), ctypes.POINTER(Error)]
lib.tarvelin_spectra_free.argtypes = [ctypes.POINTER(Spectra)]
lib.tarvelin_rainflow.restype = ctypes.c_int
lib.tarvelin_rainflow.argtypes = [ctypes.c_void_p, _SIZE_T, ctypes.c_ssize_t, ctypes.POINTER(ctypes.POINTER(Cycles)),
                                  ctypes.POINTER(Error)]
lib.tarvelin_cycles_free.argtypes = [ctypes.POINTER(Cycles)]
lib.tarvelin_half_sine_init.argtypes = [ctypes.POINTER(HalfSine)]
lib.tarvelin_fit_half_sine.restype = ctypes.c_int
lib.tarvelin_fit_half_sine.argtypes = [ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double), _SIZE_T,
                                       ctypes.c_double, ctypes.POINTER(HalfSine), ctypes.POINTER(Error)]
lib.tarvelin_read_options_init.argtypes = [ctypes.POINTER(ReadOptions)]
lib.tarvelin_record_read.restype = ctypes.c_int
lib.tarvelin_record_read.argtypes = [ctypes.c_char_p, ctypes.POINTER(ReadOptions), ctypes.POINTER(ctypes.POINTER(Record)),
                                     ctypes.POINTER(Error)]
lib.tarvelin_record_free.argtypes = [ctypes.POINTER(Record)]
