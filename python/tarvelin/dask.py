"""tarvelin on a Dask cluster: many records, one task each, and a large
multi-channel array with its channels chunked.

    from dask.distributed import Client
    from tarvelin.dask import map_records
    client = Client(scheduler_address)
    spectra = client.gather(map_records(client, paths, sample_rate=20000))

Each worker loads libtarvelin itself: nothing but paths, settings and
results crosses the network.
"""

import numpy as np

import tarvelin


def record_spectra(path, read_options=None, **srs_options):
    """One record's spectra as a DataFrame (tarvelin.SrsResult.to_dataframe):
    the record read by tarvelin.read_record(path, **read_options), then
    tarvelin.srs(frame, **srs_options)."""
    frame = tarvelin.read_record(path, **(read_options or {}))
    return tarvelin.srs(frame, **srs_options).to_dataframe()


def map_records(client, paths, read_options=None, **srs_options):
    """A future per record of paths, computing record_spectra on the
    client's workers; client.gather gives the DataFrames in order. Each
    task steps with one thread unless srs_options say otherwise: the
    cluster's workers share the machines."""
    srs_options.setdefault("threads", 1)
    return client.map(record_spectra, list(paths), read_options=read_options, pure=False, **srs_options)


def _joined(results):
    """The SrsResults of consecutive chunks of channels as one, the channels
    numbered from 0 across them."""
    joined = object.__new__(tarvelin.SrsResult)
    joined.__dict__.update(results[0].__dict__)
    def side_by_side(arrays):
        return np.concatenate([np.atleast_1d(a) if a.ndim < 2 else a for a in arrays], axis=-1)
    for name in ("pos", "neg", "abs", "t_pos", "t_neg", "fatigue", "dt", "t_end", "samples"):
        joined.__dict__[name] = side_by_side([getattr(r, name) for r in results])
    for name in ("fds", "fds_cycles", "ers_pos", "ers_neg", "t_ers_pos", "t_ers_neg"):
        if getattr(results[0], name) is not None:
            joined.__dict__[name] = side_by_side([getattr(r, name) for r in results])
    joined.spectra = {"acceleration": tarvelin.Peaks(joined.pos, joined.neg, joined.t_pos, joined.t_neg)}
    for name in results[0].spectra:
        if name != "acceleration":
            parts = [r.spectra[name] for r in results]
            joined.spectra[name] = tarvelin.Peaks(*(side_by_side([getattr(p, f) for p in parts])
                                                    for f in ("pos", "neg", "t_pos", "t_neg")))
    joined.channels = list(range(joined.pos.shape[1]))
    return joined


def srs_array(samples, sample_rate, **srs_options):
    """The spectra of a dask.array of samples (time along axis 0, channels
    along axis 1), one task per chunk of channels with the time whole: a
    dask.delayed that computes to one SrsResult over every channel."""
    import dask

    if samples.ndim != 2:
        raise ValueError("samples must be 2-D, time along axis 0 and channels along axis 1")
    whole_time = samples.rechunk({0: -1})
    parts = [dask.delayed(tarvelin.srs)(block, sample_rate, **srs_options)
             for block in whole_time.to_delayed().ravel()]
    return dask.delayed(_joined)(parts)
