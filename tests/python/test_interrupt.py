"""Ctrl-C during one long ufunc call stops it promptly, as a KeyboardInterrupt."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# A child that times a few slow rows, then starts one call that would take
# about a minute, and reports when it began and how it ended.
CHILD = textwrap.dedent("""
    import sys, time
    import numpy as np
    import rodtherm

    # Slow rows: the scalar function's exact path, which the vector path
    # leaves alone (q far below its range).
    q, R, Ts = 7.25088190858267e-71, -6.351822561852028e-70, 0.0
    sample = np.full(200, q)
    start = time.perf_counter()
    rodtherm.center_temperature(sample, R, Ts)
    each = (time.perf_counter() - start) / sample.size
    n = int(min(1e7, 60.0 / each))
    print(f"{n * each:.1f}", flush=True)
    rows = np.broadcast_to(q, (n,))
    try:
        rodtherm.center_temperature(rows, R, Ts)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


def test_sigint_stops_a_long_call_within_a_fraction_of_it():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        whole = float(child.stdout.readline())
        if whole < 20:
            pytest.skip(f"the slow rows take only {whole:.1f} s in all here")
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        outcome = child.stdout.readline().strip()
        waited = time.monotonic() - sent
        child.wait(timeout=30)
    finally:
        child.kill()
        child.wait()
    assert outcome == "interrupted"
    # A generous bound against the whole call's 20 s or more; the loop looks
    # for signals every 50 ms.
    assert waited < 5.0


# Under a handler of the user's own, which need not raise, the call runs to
# its end: it never returns a half-computed array.
OWN_HANDLER = textwrap.dedent("""
    import signal, sys, time
    import numpy as np
    import rodtherm

    caught = []
    signal.signal(signal.SIGINT, lambda number, frame: caught.append(number))
    q, R, Ts = 7.25088190858267e-71, -6.351822561852028e-70, 0.0
    sample = np.full(200, q)
    start = time.perf_counter()
    rodtherm.center_temperature(sample, R, Ts)
    each = (time.perf_counter() - start) / sample.size
    n = int(min(1e7, 3.0 / each))
    print(f"{n * each:.1f}", flush=True)
    T = rodtherm.center_temperature(np.broadcast_to(q, (n,)), R, Ts)
    whole = bool(np.all(T == rodtherm.center_temperature(q, R, Ts)))
    print(f"{whole} {caught == [signal.SIGINT]}", flush=True)
""")


def test_sigint_under_the_users_own_handler_lets_the_call_finish():
    child = subprocess.Popen([sys.executable, "-c", OWN_HANDLER], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        whole = float(child.stdout.readline())
        if whole < 1:
            pytest.skip(f"the slow rows take only {whole:.1f} s in all here")
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        outcome = child.stdout.readline().split()
        child.wait(timeout=30)
    finally:
        child.kill()
        child.wait()
    assert outcome == ["True", "True"]
