"""Shared fixtures: the C++ functions the module wraps, run out of process."""

import os
import pathlib
import subprocess
import types

import numpy as np
import pytest


def _required(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set; run these tests through ctest")
    return value


class Driver:
    """Rodtherm's C++ CenterTemperature and RadialTemperature, row by row."""

    def __init__(self, path):
        self.path = path

    def _run(self, mode, columns):
        rows = np.ascontiguousarray(np.stack(np.broadcast_arrays(*[np.asarray(c, np.float64) for c in columns]), -1))
        done = subprocess.run([self.path, mode], input=rows.tobytes(), capture_output=True, check=True)
        return np.frombuffer(done.stdout, dtype=np.float64).reshape(rows.shape[:-1])

    def center(self, q, R, Ts):
        return self._run("center", (q, R, Ts))

    def radial(self, q, R, Ts, r):
        return self._run("radial", (q, R, Ts, r))

    def inverse(self, name, a, b, c):
        return self._run(name, (a, b, c))


@pytest.fixture(scope="session")
def driver():
    return Driver(_required("RODTHERM_DRIVER"))


@pytest.fixture(scope="session")
def cli():
    return _required("RODTHERM_CLI")


@pytest.fixture(scope="session")
def project_version():
    return _required("RODTHERM_VERSION")


@pytest.fixture(scope="session")
def examples_dir():
    return _required("RODTHERM_EXAMPLES")


def load_example(examples_dir, name):
    """An example script as a module: the examples are scripts, not part of a
    package, so each is loaded from its folder."""
    path = pathlib.Path(examples_dir) / f"{name}.py"
    module = types.ModuleType(name)
    module.__file__ = str(path)
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


@pytest.fixture(scope="module")
def uncertainty(examples_dir):
    return load_example(examples_dir, "uncertainty")


def same_bits(a, b):
    """Equal to the last bit, NaN payloads and signs of zero included."""
    a, b = np.asarray(a), np.asarray(b)
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    return np.array_equal(*(np.ascontiguousarray(x).reshape(-1).view(np.uint8) for x in (a, b)))


def clock_read_inside(call, times=3):
    """Whether this thread read the clock well inside one of `times` calls made
    on another thread: it can only if the call lets go of the GIL. Decided by
    order, not by speed; a Python step at either end of a call may still run
    beside it, so "well inside" leaves an eighth at each end."""
    import threading
    import time

    calls = []

    def solve():
        for _ in range(times):
            begin = time.perf_counter()
            call()
            calls.append((begin, time.perf_counter()))

    worker = threading.Thread(target=solve)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    assert len(calls) == times
    return any(begin + (end - begin) / 8 < t < end - (end - begin) / 8 for begin, end in calls for t in stamps)
