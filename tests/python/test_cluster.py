"""The uncertainty study on a cluster of separate `dask scheduler` and `dask worker` processes, with faults."""

import contextlib
import json
import math
import pathlib
import signal
import subprocess
import sys
import time

import pytest

from dask_processes import Cluster

# How soon the study gives up once its scheduler is gone: its --timeout, whose default this is.
STATED_SECONDS = 10
STUDY = ["--samples", "500000", "--chunk", "10000", "--seed", "11", "--Ts", "triangular:300:500:900"]


def start_study(examples_dir, folder, name, *args):
    folder.mkdir(exist_ok=True)
    return subprocess.Popen([sys.executable, str(pathlib.Path(examples_dir) / "uncertainty.py"), *args,
                             "--output", str(folder), "--json", str(folder / f"{name}.json")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(study, timeout=120):
    out, err = study.communicate(timeout=timeout)
    return study.returncode, out, err


def summary(folder, name):
    return json.loads((folder / f"{name}.json").read_text())


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    with Cluster(tmp_path_factory.mktemp("cluster"), workers=3) as running:
        yield running


@pytest.fixture(scope="module")
def reference(cluster, examples_dir, tmp_path_factory):
    """The study with no fault, on the three workers."""
    folder = tmp_path_factory.mktemp("reference")
    code, _, err = finish(start_study(examples_dir, folder, "reference", *STUDY, "--no-progress",
                                      "--scheduler", cluster.address))
    assert code == 0, err
    return summary(folder, "reference")


@contextlib.contextmanager
def held_with_data_on(cluster, study):
    """The study stopped (SIGSTOP) at a moment a worker holds its results, and
    that worker: the study can neither end nor gather them until the block
    is left. It is stopped whenever the cluster is looked at."""
    deadline = time.monotonic() + 60
    while True:
        study.send_signal(signal.SIGSTOP)
        if (holder := cluster.worker_holding_data()) is not None:
            break
        study.send_signal(signal.SIGCONT)
        assert study.poll() is None and time.monotonic() < deadline, "the study never put results on a worker"
        time.sleep(0.01)
    try:
        yield holder
    finally:
        study.send_signal(signal.SIGCONT)


def kill_when_holding_data(cluster, study):
    """SIGKILLs a worker once it holds results of the running study; the killed process."""
    with held_with_data_on(cluster, study) as victim:
        cluster.kill(victim)
    assert study.poll() is None
    return victim


def test_a_worker_killed_mid_study_changes_no_number(cluster, reference, examples_dir, tmp_path):
    study = start_study(examples_dir, tmp_path, "killed", *STUDY, "--scheduler", cluster.address)
    kill_when_holding_data(cluster, study)
    code, out, err = finish(study)
    assert code == 0, err
    assert summary(tmp_path, "killed") == reference
    assert "Completed" not in out  # into a pipe: no progress bar
    # The next test finds three workers again.
    cluster.add_worker()
    cluster.wait_for(3)


def test_a_worker_killed_and_restarted_changes_no_number(reference, examples_dir, tmp_path):
    with Cluster(tmp_path, workers=1) as lone:
        study = start_study(examples_dir, tmp_path, "restarted", *STUDY, "--no-progress",
                            "--scheduler", lone.address)
        kill_when_holding_data(lone, study)
        # With no worker left the study waits, neither failing nor finishing.
        time.sleep(1.0)
        assert study.poll() is None
        lone.add_worker()
        code, _, err = finish(study)
    assert code == 0, err
    assert summary(tmp_path, "restarted") == reference


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
def test_a_stopped_scheduler_fails_the_study_with_a_message(examples_dir, tmp_path, sig):
    with Cluster(tmp_path, workers=2) as doomed:
        study = start_study(examples_dir, tmp_path, "stopped", *STUDY, "--scheduler", doomed.address)
        with held_with_data_on(doomed, study):
            # The test's own client would log the loss too.
            doomed.client.close()
            doomed.client = None
            doomed.kill(doomed.scheduler, sig)
        stopped = time.monotonic()
        code, _, err = finish(study, timeout=STATED_SECONDS + 30)
        took = time.monotonic() - stopped
    assert code == 1 and took < STATED_SECONDS, (code, took, err)
    assert err == f"uncertainty.py: lost the scheduler at '{doomed.address}' mid-study (CancelledError); " \
                  "nothing was written\n"
    assert not (tmp_path / "stopped.json").exists() and not (tmp_path / "uncertainty.png").exists()


def test_no_scheduler_at_the_address_is_a_usage_error(examples_dir, tmp_path):
    with Cluster(tmp_path, workers=0) as gone:
        address = gone.address
    started = time.monotonic()
    code, out, err = finish(start_study(examples_dir, tmp_path, "none", "--scheduler", address, "--timeout", "2"))
    assert code == 2 and time.monotonic() - started < 30
    assert f"no scheduler answers at '{address}' within 2 s" in err and "Traceback" not in err
    assert out == "" and not (tmp_path / "none.json").exists()


@pytest.mark.parametrize("samples, threads, chunk", [
    pytest.param(10_000_000, 1, 250_000, id="capped"),
    pytest.param(10_000_000, 15, 166_667, id="four_a_thread"),
    pytest.param(10_000_000, 8, 250_000, id="cap_still_gives_four"),
    pytest.param(1_000, 3, 84, id="small_study"),
    pytest.param(5, 15, 1, id="fewer_samples_than_tasks"),
])
def test_the_default_chunk_gives_four_tasks_a_thread(uncertainty, samples, threads, chunk):
    assert uncertainty.default_chunk(samples, threads) == chunk
    tasks = math.ceil(samples / chunk)
    assert tasks >= min(samples, 4 * threads) and (chunk == uncertainty.MAX_CHUNK or tasks < 4 * threads + 4)


def test_without_chunk_the_cluster_sets_it_and_the_printed_chunk_repeats_the_numbers(cluster, examples_dir,
                                                                                   tmp_path):
    common = ["--samples", "100000", "--seed", "3", "--no-progress"]
    code, out, err = finish(start_study(examples_dir, tmp_path, "sized", *common, "--scheduler", cluster.address))
    assert code == 0, err
    sized = summary(tmp_path, "sized")
    # Three single-threaded workers: at least twelve tasks.
    assert (sized["chunk"], sized["tasks"]) == (8334, 12)
    assert "12 tasks of up to 8334" in out
    code, _, err = finish(start_study(examples_dir, tmp_path, "again", *common, "--workers", "1",
                                      "--chunk", str(sized["chunk"])))
    assert code == 0, err
    assert summary(tmp_path, "again") == sized
