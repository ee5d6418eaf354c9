"""Ctrl-C during one long ufunc call stops it, as a KeyboardInterrupt.

Decided by order, on any machine: each child makes its call long by
construction (slow rows, as many as take a few seconds here), says when it
starts it, and the signal is sent only once the child has spent CPU time
inside the call.
"""

import os
import signal
import subprocess
import sys
import textwrap
import time

# Slow rows: the scalar function's exact path, which the vector path leaves
# alone (q far below its range); n of them take about SECONDS here.
PRELUDE = textwrap.dedent("""
    import sys, time
    import numpy as np
    import rodtherm

    q, R, Ts = 7.25088190858267e-71, -6.351822561852028e-70, 0.0
    sample = np.full(2000, q)
    start = time.perf_counter()
    rodtherm.center_temperature(sample, R, Ts)
    each = (time.perf_counter() - start) / sample.size
    n = int(min(1e8, max(1e5, SECONDS / each)))
    rows = np.broadcast_to(q, (n,))
""")

CHILD = PRELUDE.replace("SECONDS", "4.0") + textwrap.dedent("""
    print("started", flush=True)
    try:
        rodtherm.center_temperature(rows, R, Ts)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")

# Under a handler of the user's own, which need not raise, the call runs to
# its end: it never returns a half-computed array.
OWN_HANDLER = PRELUDE.replace("SECONDS", "2.0") + textwrap.dedent("""
    import signal
    caught = []
    signal.signal(signal.SIGINT, lambda number, frame: caught.append(number))
    print("started", flush=True)
    T = rodtherm.center_temperature(rows, R, Ts)
    whole = bool(np.all(T == rodtherm.center_temperature(q, R, Ts)))
    print(f"{whole} {caught == [signal.SIGINT]}", flush=True)
""")


def cpu_seconds(pid):
    """User and system time of the process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def interrupt_inside_the_call(script):
    """Runs the child; SIGINT once it has worked a while in its call: what it printed last."""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "started"
        # The gate: CPU time spent after "started" is spent in the call,
        # which the child enters at once.
        begun = cpu_seconds(child.pid)
        while cpu_seconds(child.pid) - begun < 0.3:
            assert child.poll() is None, "the child ended before the signal"
            time.sleep(0.01)
        child.send_signal(signal.SIGINT)
        outcome = child.stdout.readline().strip()
        child.wait(timeout=60)
    finally:
        child.kill()
        child.wait()
    return outcome


def test_sigint_stops_a_long_call_before_its_end():
    # "finished" would come first had the call ended before the signal.
    assert interrupt_inside_the_call(CHILD) == "interrupted"


def test_sigint_under_the_users_own_handler_lets_the_call_finish():
    assert interrupt_inside_the_call(OWN_HANDLER).split() == ["True", "True"]
