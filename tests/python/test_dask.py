"""tarvelin on a Dask cluster of two worker processes: a hundred records
give tarvelin-batch's spectra, and a chunked array its channels' own."""

import os
import subprocess

import numpy as np
import pytest

import tarvelin
from tarvelin.dask import map_records, srs_array

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")

BATCH = os.environ["TARVELIN_BATCH"]
RATE = 10000.0


def write_records(folder, count):
    rng = np.random.default_rng(30)
    paths = []
    for k in range(count):
        samples = rng.normal(0, 5, (400 + 7 * k, 2))
        samples[:40] *= 10
        path = folder / ("r%03d.csv" % k)
        with open(path, "w") as record:
            record.write("az,ay\n")
            for row in samples:
                record.write("%r,%r\n" % (float(row[0]), float(row[1])))
        paths.append(str(path))
    return paths


def read_table(path):
    with open(path) as table:
        header = table.readline().strip().split(",")
        rows = [[float(v) for v in line.split(",")] for line in table if line.strip()]
    return header, np.array(rows)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_a_hundred_records_on_two_workers_give_the_batch_spectra(tmp_path, client):
    paths = write_records(tmp_path, 100)
    done = subprocess.run([BATCH, "--no-time-column", "--sample-rate=10000", "--start=20", "-o", "out", *paths],
                          cwd=tmp_path, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    frames = client.gather(map_records(client, paths, read_options=dict(sample_rate=RATE, time_column=False),
                                       start=20))
    assert len(frames) == 100
    for path, frame in zip(paths, frames):
        for channel in ("az", "ay"):
            header, table = read_table(tmp_path / "out" / os.path.basename(path)[:-4] / channel / "spectrum.csv")
            ours = np.column_stack([frame.index.to_numpy()] + [frame[(channel, h)].to_numpy() for h in header[1:]])
            assert np.array_equal(table.view(np.uint64), ours.view(np.uint64)), (path, channel)


def test_a_chunked_array_gives_each_channel_its_own_spectrum(client):
    samples = np.random.default_rng(4).normal(0, 3, (5000, 7))
    chunked = da.from_array(samples, chunks=(1000, 3))
    result = srs_array(chunked, RATE, spectra=("acceleration", "reldisp", "fds", "ers"), threads=1).compute()
    whole = tarvelin.srs(samples, RATE, spectra=("acceleration", "reldisp", "fds", "ers"))
    assert result.pos.shape == whole.pos.shape == (len(whole.fn), 7)
    for name in ("pos", "neg", "abs", "t_pos", "fatigue", "fds", "fds_cycles", "ers_pos", "t_ers_neg"):
        assert np.array_equal(getattr(result, name), getattr(whole, name)), name
    assert np.array_equal(result.reldisp.neg, whole.reldisp.neg)
    assert list(result.samples) == [5000] * 7
