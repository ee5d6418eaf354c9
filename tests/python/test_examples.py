"""The examples: the Dask uncertainty study against NumPy over the same draws, and the profile picture."""

import argparse
import json
import logging
import math
import os
import pathlib
import pty
import subprocess
import sys
import time

import distributed
import numpy as np
import pytest

import rodtherm


def run(examples_dir, script, *args, cwd=None):
    return subprocess.run([sys.executable, str(pathlib.Path(examples_dir) / script), *args],
                          capture_output=True, text=True, timeout=240, cwd=cwd)


def is_png(path):
    return path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("samples, chunk, given", [
    pytest.param(1_000_000, 250_000, ["--keep", "yes"], id="defaults_a_million"),
    pytest.param(30_001, 4_000, ["--q", "uniform:-2e13:1e9", "--Ts", "triangular:300:500:900", "--keep", "no"],
                 id="with_sinks"),
])
def test_the_study_agrees_with_numpy_over_the_same_draws(uncertainty, examples_dir, tmp_path, samples, chunk,
                                                        given):
    summary_file = tmp_path / "summary.json"
    done = run(examples_dir, "uncertainty.py", "--samples", str(samples), "--chunk", str(chunk), "--workers", "2",
               "--seed", "99", "--output", str(tmp_path), "--json", str(summary_file), *given)
    assert done.returncode == 0, done.stderr
    summary = json.loads(summary_file.read_text())
    assert is_png(tmp_path / "uncertainty.png")
    assert "95 %" in done.stdout and str(tmp_path / "uncertainty.png") in done.stdout

    args = argparse.Namespace(q=None, R=None, Ts=None)
    for i, v in enumerate(uncertainty.VARIABLES):
        text = given[given.index(f"--{v}") + 1] if f"--{v}" in given else uncertainty.DEFAULTS[v]
        setattr(args, v, uncertainty.parse_distribution(text))
    q, R, Ts = uncertainty.draws((args.q, args.R, args.Ts), 99, uncertainty.block_sizes(samples, chunk))
    rise = rodtherm.temperature_rise(q, R, Ts)
    finite = rise[np.isfinite(rise)]
    T0 = rodtherm.center_temperature(q, R, Ts)[np.isfinite(rise)]
    assert summary["samples"] == samples and summary["passes"] <= 3
    assert summary["without_solution"] == samples - finite.size
    for p in uncertainty.QUANTILES:
        assert summary[f"q{round(p * 100)}"] == np.quantile(finite, p)
        assert summary["T0"][f"q{round(p * 100)}"] == np.quantile(T0, p)
    assert math.isclose(summary["mean"], np.mean(finite), rel_tol=1e-9)
    assert math.isclose(summary["std"], np.std(finite), rel_tol=1e-9)
    assert math.isclose(summary["T0"]["mean"], np.mean(T0), rel_tol=1e-12)
    # The first-order budgets: the derivatives at the means times the inputs' spreads.
    budget = summary["first_order"]
    dists = (args.q, args.R, args.Ts)
    dq, dR, dTs = (float(g) for g in rodtherm.sensitivities(*[d.mean() for d in dists]))
    variances = [d.variance() for d in dists]
    rise_parts = [g * g * v for g, v in zip((dq, dR, dTs - 1.0), variances)]
    assert sum(budget["shares"].values()) == pytest.approx(1.0)
    assert [budget["swings"][v] for v in uncertainty.VARIABLES] == pytest.approx([math.sqrt(p) for p in rise_parts])
    if not given:
        # Small spreads: the linear budgets are close to the Monte Carlo spreads.
        assert budget["std"] == pytest.approx(summary["T0"]["std"], rel=0.02)
        assert budget["std_rise"] == pytest.approx(summary["std"], rel=0.05)
        assert f"first order   {budget['std_rise']:>18.9g}{budget['std']:>24.9g}" in done.stdout
    # Printed beside each other: the median of T0 - Ts, then that of T0.
    median = next(line for line in done.stdout.splitlines() if line.startswith("50 % quantile")).split()
    assert [float(median[3]), float(median[4])] == [float(f"{summary['q50']:.9g}"),
                                                    float(f"{summary['T0']['q50']:.15g}")]


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_running_scheduler_gives_the_numbers_of_a_local_cluster(examples_dir, tmp_path):
    (tmp_path / "elsewhere").mkdir()
    common = ["--samples", "50000", "--chunk", "7000", "--seed", "5", "--no-progress"]
    local = run(examples_dir, "uncertainty.py", *common, "--workers", "1", "--keep", "yes", "--output", str(tmp_path),
                "--json", str(tmp_path / "local.json"))
    assert local.returncode == 0, local.stderr
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, protocol="tcp://",
                                  host="127.0.0.1", dashboard_address=None) as cluster:
        # Drawn again for every pass, on two workers: the same bits.
        remote = run(examples_dir, "uncertainty.py", *common, "--scheduler", cluster.scheduler_address,
                     "--keep", "no", "--json", str(tmp_path / "remote.json"), cwd=tmp_path / "elsewhere")
        assert remote.returncode == 0, remote.stderr
    # No picture unless asked for.
    assert "histogram" not in remote.stdout and not any((tmp_path / "elsewhere").iterdir())
    assert "histogram" in local.stdout and is_png(tmp_path / "uncertainty.png")
    assert json.loads((tmp_path / "remote.json").read_text()) == json.loads((tmp_path / "local.json").read_text())


DATA = {
    "normal": lambda rng: rng.normal(5e-6, 3e-7, 100_003),
    "cauchy_tails": lambda rng: rng.standard_cauchy(50_000),
    "many_ties": lambda rng: rng.integers(0, 4, 40_000).astype(np.float64),
    "constant": lambda rng: np.full(1_000, 2.5),
    "neighbouring_doubles": lambda rng: np.nextafter(1.0, 2.0) * rng.integers(0, 2, 30_000) + 1.0,
    "one_value": lambda rng: np.array([-3.0]),
    "two_values": lambda rng: np.array([7.0, -1.0]),
    "extremes": lambda rng: np.array([-1.7976931348623157e308, 5e-324, 0.0, 1.7976931348623157e308] * 5000),
    "signed_zeros": lambda rng: rng.choice([-0.0, 0.0, -5e-324, 5e-324, -1.0], 20_001),
    "subnormals": lambda rng: rng.integers(-(1 << 40), 1 << 40, 10_000) * 5e-324,
    # More in one bucket of 16 key bits than a gather takes: split once more, by a narrower digit.
    "past_one_gather": lambda rng: rng.uniform(1.0, 1.01, 200_000),
    # More ties in one bucket than a gather takes: split down to the last bit.
    "ties_past_the_gather": lambda rng: np.concatenate([np.full(100_000, 1.0 + 2 ** -30), rng.normal(1, 1, 999)]),
}
PROBABILITIES = (0.0, 1e-4, 0.05, 0.25, 0.5, 0.95, 0.999, 1.0)


def search_in_one_process(uncertainty, rise, T0, pieces):
    """The study's passes over the two arrays cut into `pieces` chunks, merged as on a cluster."""
    cuts = np.linspace(0, rise.size, pieces + 1).astype(int)
    sources = [(rise[a:b], T0[a:b], 0) for a, b in zip(cuts[:-1], cuts[1:])]
    return uncertainty.search(lambda job: uncertainty.merged([uncertainty.measure(s, job) for s in sources]),
                              probabilities=PROBABILITIES)


@pytest.mark.parametrize("name", DATA)
def test_the_quantiles_are_numpys_in_few_passes_whatever_the_chunks(uncertainty, name):
    rise = DATA[name](np.random.default_rng(17))
    # The second array in the same passes: the first reversed and negated, so its ranks fall elsewhere.
    T0 = -rise[::-1]
    results = [search_in_one_process(uncertainty, rise, T0, pieces)[0]
               for pieces in sorted({1, 7, min(rise.size, 40), min(rise.size, 300)})]
    for found in results:
        for name_, values in (("rise", rise), ("T0", T0)):
            got = found[name_]["quantiles"]
            assert {p: got[p] for p in PROBABILITIES} == {p: np.quantile(values, p) for p in PROBABILITIES}
            # A zero is +0, whatever sign NumPy's partition left on it.
            assert all(math.copysign(1, v) > 0 for v in got.values() if v == 0)
            assert math.isclose(found[name_]["mean"], np.mean(values), rel_tol=1e-12, abs_tol=1e-300) \
                or not np.isfinite(np.mean(values))
        assert found["passes"] <= (5 if name == "ties_past_the_gather" else 3)
    assert len({repr(r["rise"]["quantiles"]) + repr(r["T0"]["quantiles"]) for r in results}) == 1


def test_the_keys_order_as_the_doubles(uncertainty):
    values = np.array([-np.inf, -1.7976931348623157e308, -1.0, -5e-324, -0.0, 0.0, 5e-324, 2.2250738585072014e-308,
                       1.0, np.nextafter(1.0, 2.0), 1.7976931348623157e308, np.inf])
    keys = uncertainty.keys(values)
    assert np.all(np.diff(keys.astype(object)) >= 0) and keys[4] == keys[5]
    assert [uncertainty.value_of(int(k)) for k in keys] == list(values)


@pytest.mark.parametrize("text", [
    "normal:1e8", "gamma:1:2", "uniform:2:1", "normal:1e8:-3", "fixed:x", "triangular:1:0:2", "normal:inf:1",
    "uniform",
])
def test_bad_distributions_are_refused(uncertainty, text):
    with pytest.raises(argparse.ArgumentTypeError, match="'" + text.replace(".", r"\.")):
        uncertainty.parse_distribution(text)


@pytest.mark.parametrize("text, kind, parameters", [
    pytest.param("normal:1e8:3%", "normal", (1e8, 3e6), id="percent_sd"),
    pytest.param("normal:-200:10%", "normal", (-200.0, 20.0), id="percent_of_a_negative_mean"),
    pytest.param("uniform:1:1", "uniform", (1.0, 1.0), id="degenerate_uniform"),
    pytest.param("triangular:300:500:900", "triangular", (300.0, 500.0, 900.0), id="triangular"),
    pytest.param("fixed:0.005", "fixed", (0.005,), id="fixed"),
])
def test_distributions_read(uncertainty, text, kind, parameters):
    d = uncertainty.parse_distribution(text)
    assert (d.kind, d.parameters) == (kind, parameters)


@pytest.mark.parametrize("args, message", [
    pytest.param(["--q", "normal:1e8"], "normal takes 2 numbers", id="distribution"),
    pytest.param(["--samples", "0"], "'0': must be at least 1", id="no_samples"),
    pytest.param(["--samples", "inf"], "'inf': not a whole number", id="infinite_samples"),
    pytest.param(["--samples", "2.5e0"], "'2.5e0': not a whole number", id="fractional_samples"),
    pytest.param(["--chunk", "1e400"], "'1e400': not a whole number", id="overflowing_chunk"),
    pytest.param(["--json", "/nonexistent/x.json"], "'/nonexistent/x.json': no directory '/nonexistent'",
                 id="json_nowhere"),
    pytest.param(["--json", "/"], "'/' is a directory", id="json_a_directory"),
    pytest.param(["--q", "uniform:-1.7e308:1.7e308"], "'uniform:-1.7e308:1.7e308': HIGH - LOW is beyond",
                 id="uniform_overflow"),
    pytest.param(["--Ts", "triangular:-1e200:0:1e200"], "'triangular:-1e200:0:1e200': too wide",
                 id="triangular_overflow"),
    pytest.param(["--scheduler", "nonsense"], "'nonsense' is not an address", id="scheduler_no_port"),
    pytest.param(["--scheduler", "tcp://host:port"], "'tcp://host:port' is not an address", id="scheduler_port"),
    pytest.param(["--scheduler", "tcp://host:0"], "'tcp://host:0' needs a host and a port", id="scheduler_zero"),
    pytest.param(["--scheduler", "udp://host:8786"], "'udp://host:8786': the protocol", id="scheduler_protocol"),
    pytest.param(["--timeout", "nan"], "'nan': must be a positive number of seconds", id="timeout"),
    pytest.param(["--keep", "maybe"], "invalid choice: 'maybe'", id="keep"),
])
def test_a_bad_command_line_exits_with_usage(examples_dir, tmp_path, args, message):
    # Were any work started, a local cluster of one worker a core would take seconds.
    started = time.monotonic()
    done = run(examples_dir, "uncertainty.py", *args, "--output", str(tmp_path))
    assert done.returncode == 2 and message in done.stderr and "Traceback" not in done.stderr, done.stderr
    assert not (tmp_path / "uncertainty.png").exists() and done.stdout == ""
    assert time.monotonic() - started < 60


def test_a_study_without_a_single_solution_fails_plainly(examples_dir, tmp_path):
    done = run(examples_dir, "uncertainty.py", "--q", "fixed:-1e20", "--samples", "3000", "--workers", "1",
               "--no-progress", "--output", str(tmp_path), "--json", str(tmp_path / "s.json"))
    assert done.returncode == 1
    assert done.stderr == "uncertainty.py: none of the 3000 samples has a real solution (T0 is NaN for all): " \
                          "no statistics, no histogram\n"
    assert not (tmp_path / "uncertainty.png").exists() and not (tmp_path / "s.json").exists()


def test_the_local_workers_are_quiet_too(examples_dir):
    # Their own processes share the script's standard error: a heartbeat that
    # meets the scheduler closing must not add a traceback to a plain failure.
    probe = (f"import logging, sys; sys.path.insert(0, {str(examples_dir)!r}); import uncertainty\n"
             "uncertainty.quiet_distributed()\n"
             "from distributed import Client, LocalCluster\n"
             "if __name__ == '__main__':\n"
             "    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host='127.0.0.1',\n"
             "                      dashboard_address=None) as cluster, Client(cluster) as client:\n"
             "        print(*client.run(lambda: logging.getLogger('distributed.worker').getEffectiveLevel()).values())\n")
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) >= logging.CRITICAL


def test_the_event_loop_logs_nothing_under_a_reported_failure(examples_dir):
    # A message under way when the scheduler dies is logged by tornado's loop,
    # whole and with a traceback, after the study's own one line.
    probe = (f"import logging, sys; sys.path.insert(0, {str(examples_dir)!r}); import uncertainty\n"
             "uncertainty.quiet_distributed()\n"
             "print(*(logging.getLogger(n).isEnabledFor(logging.ERROR) for n in ('tornado.application', 'tornado')))\n")
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["False", "False"]


@pytest.mark.parametrize("script, words", [
    pytest.param("uncertainty.py", ["--scheduler", "normal:1e8:3%", "normal:0.005:1%", "normal:500:2%"],
                 id="uncertainty"),
    pytest.param("profile.py", ["--steps", "W/m^3"], id="profile"),
    pytest.param("csv_on_dask.py", ["--scheduler", "--partition-size", "--output"], id="csv_on_dask"),
])
def test_help_names_the_options_and_defaults(examples_dir, script, words):
    done = run(examples_dir, script, "--help")
    assert done.returncode == 0, done.stderr
    for word in words:
        assert word in done.stdout


def test_the_profile_picture_is_written(examples_dir, tmp_path):
    done = run(examples_dir, "profile.py", "--q", "1e8", "4e8", "--steps", "20", "--output", str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert is_png(tmp_path / "profile.png")
    assert done.stdout == f"{tmp_path / 'profile.png'}\n"


# One convention for every example: --output is a folder, never a file.
@pytest.mark.parametrize("script, args", [
    pytest.param("profile.py", ["--steps", "4"], id="profile"),
    pytest.param("uncertainty.py", ["--samples", "1000", "--no-progress"], id="uncertainty"),
])
def test_output_names_a_folder(examples_dir, tmp_path, script, args):
    done = run(examples_dir, script, *args, "--output", str(tmp_path / "picture.png"))
    assert done.returncode == 2
    assert f"--output: '{tmp_path / 'picture.png'}' is not a directory" in done.stderr
    assert not (tmp_path / "picture.png").exists()


def test_progress_only_on_a_terminal(examples_dir, tmp_path):
    # Into a pipe (here, captured) no progress bar, though none was refused.
    done = run(examples_dir, "uncertainty.py", "--samples", "20000", "--workers", "1", "--output", str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert "[" not in done.stdout and "\r" not in done.stdout and "Completed" not in done.stdout
    assert is_png(tmp_path / "uncertainty.png")


def test_progress_on_a_terminal(examples_dir, tmp_path):
    main, terminal = pty.openpty()
    with subprocess.Popen([sys.executable, str(pathlib.Path(examples_dir) / "uncertainty.py"), "--samples", "20000",
                           "--workers", "1", "--output", str(tmp_path)], stdout=terminal, stderr=subprocess.PIPE) as study:
        os.close(terminal)
        shown = b""
        while True:
            try:
                piece = os.read(main, 65536)
            except OSError:  # the terminal's other end has closed
                break
            if not piece:
                break
            shown += piece
        assert study.wait(timeout=240) == 0, study.stderr.read()
    os.close(main)
    assert b"100% Completed" in shown


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_samples_stay_on_the_workers_while_they_take_a_quarter_of_their_memory(uncertainty):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, memory_limit="80MB",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        # Both arrays, 16 bytes a sample, against a quarter of 160 MB.
        limit = 40_000_000 // 16
        assert [uncertainty.keeps_samples(client, n, "auto") for n in (limit, limit + 1)] == [True, False]
        assert [uncertainty.keeps_samples(client, limit + 1, "yes"), uncertainty.keeps_samples(client, 1, "no")] \
            == [True, False]
