"""The uncertainty study on hosts that are network namespaces on one bridge, with the faults of a real network.

A scheduler, three workers and the study's own host, each in a network
namespace of its own, joined by veth pairs to a bridge in another namespace;
nothing is added to the namespace the tests run in. One worker's link runs
through a hub and a wirefilter that delay it; nftables in a host's namespace
cuts it off. Needs root, iproute2, nftables, vde-switch and vde-wirefilter;
skips naming what is missing (fails instead where RODTHERM_NETNS_REQUIRED is
set, as in CI).
"""

import contextlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time
import uuid

import pytest

from dask_processes import dask_command

SUBNET = "10.201.0"
SCHEDULER, STUDY_HOST = f"{SUBNET}.1", f"{SUBNET}.2"
WORKERS = {f"w{i}": f"{SUBNET}.{10 + i}" for i in (1, 2, 3)}
PORT = 8786
ADDRESS = f"tcp://{SCHEDULER}:{PORT}"
# Each direction of the delayed link: 10 ms, give or take 5, uniformly.
DELAY = "10+5U"
CUT_SECONDS = 10
# The study's --timeout where its scheduler drops off, and the most it may take past it to say so:
# a look every second, a second to close, and the exit.
TIMEOUT = 3
PAST_TIMEOUT = 3.5
STUDY = ["--samples", "20000000", "--chunk", "100000", "--seed", "23", "--keep", "no", "--no-progress"]
GATE_SECONDS = 120

CUT_RULES = """table inet rodtherm_cut {
    chain in { type filter hook input priority 0; policy drop; iifname "lo" accept; }
    chain out { type filter hook output priority 0; policy drop; oifname "lo" accept; }
}
"""

# Runs in the study's host: answers the test's questions about the cluster as soon as they come true.
MONITOR = """
import sys, time
from distributed import Client
client = Client(sys.argv[1], timeout=60)
for line in sys.stdin:
    what, *rest = line.split()
    # "holding now": one look, at once.
    deadline = time.monotonic() + (0 if rest == ["now"] else float(sys.argv[2]))
    answer = "timeout"
    while True:
        info = client.scheduler_info()["workers"]
        if what == "workers" and len(info) == int(rest[0]):
            answer = "ok"
            break
        if what == "holding":
            held = [a for a, keys in client.has_what().items() if keys and a in info]
            if held:
                answer = info[held[0]]["name"] + " " + held[0]
                break
        if time.monotonic() >= deadline:
            break
        time.sleep(0.01)
    print(answer, flush=True)
"""

# Runs in a host: how long a TCP connection to HOST:PORT takes to open, or 'unreachable'.
CONNECT = """
import socket, sys, time
started = time.monotonic()
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=float(sys.argv[3])).close()
    print(time.monotonic() - started)
except OSError:
    print("unreachable")
"""


def unavailable():
    """Why namespaces cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root to make network namespaces"
    missing = [tool for tool in ("ip", "nft", "vde_switch", "wirefilter") if shutil.which(tool) is None]
    if missing:
        return f"needs {', '.join(missing)} (scripts/install-deps.sh ci installs them)"
    probe = f"rtprobe{os.getpid()}"
    made = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if made.returncode != 0:
        return f"cannot make a network namespace: {made.stderr.strip()}"
    subprocess.run(["ip", "netns", "del", probe], check=True)
    return None


class Network:
    """Namespaces, links and processes made for the tests; close() undoes all of them, whatever happened."""

    def __init__(self, folder):
        self.folder = folder
        self.tag = f"rt{uuid.uuid4().hex[:8]}"
        self.switch = f"{self.tag}-net"
        self.namespaces = []
        self.processes = []
        self.pidfiles = []
        self.logs = []
        self._add_namespace(self.switch)
        self.ip(self.switch, "link", "add", "br0", "type", "bridge")
        self.ip(self.switch, "link", "set", "br0", "up")

    def _add_namespace(self, name):
        subprocess.run(["ip", "netns", "add", name], check=True)
        self.namespaces.append(name)
        self.ip(name, "link", "set", "lo", "up")

    def ip(self, namespace, *args):
        subprocess.run(["ip", "-n", namespace, *args], check=True, capture_output=True)

    def host(self, name):
        return f"{self.tag}-{name}"

    def add_host(self, name, address):
        namespace = self.host(name)
        self._add_namespace(namespace)
        self.ip(self.switch, "link", "add", f"v-{name}", "type", "veth", "peer", "name", "eth0", "netns", namespace)
        self.ip(self.switch, "link", "set", f"v-{name}", "master", "br0", "up")
        self.ip(namespace, "addr", "add", f"{address}/24", "dev", "eth0")
        self.ip(namespace, "link", "set", "eth0", "up")

    def start(self, name, command, log_name, **kwargs):
        log = open(self.folder / f"{log_name}.log", "wb")
        self.logs.append(log)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(["ip", "netns", "exec", self.host(name), *command], stdout=log,
                                   stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def delay(self, name, delay):
        """Moves the host's link to a bridge of its own, joined to the network's by a hub and a wirefilter."""
        sock, pidfile = self.folder / f"hub-{name}", self.folder / f"hub-{name}.pid"
        tap_a, tap_b = f"ta-{name}", f"tb-{name}"
        self.ip(self.switch, "link", "add", f"br-{name}", "type", "bridge")
        self.ip(self.switch, "link", "set", f"br-{name}", "up")
        self.ip(self.switch, "link", "set", f"v-{name}", "master", f"br-{name}")
        with open(self.folder / f"hub-{name}.log", "wb") as log:
            subprocess.run(["ip", "netns", "exec", self.switch, "vde_switch", "--daemon", "--hub", "--tap", tap_a,
                            "--sock", str(sock), "--pidfile", str(pidfile)],
                           stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, check=True)
        self.pidfiles.append(pidfile)
        log = open(self.folder / f"wirefilter-{name}.log", "wb")
        self.logs.append(log)
        # Its console is a pipe that stays open and silent; it ends with its standard input.
        self.processes.append(subprocess.Popen(
            ["ip", "netns", "exec", self.switch, "wirefilter", "-v", f"{sock}:tap://{tap_b}", "-d", delay],
            stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT))
        for tap, bridge in ((tap_a, f"br-{name}"), (tap_b, "br0")):
            deadline = time.monotonic() + GATE_SECONDS
            while subprocess.run(["ip", "-n", self.switch, "link", "show", tap], capture_output=True).returncode:
                assert time.monotonic() < deadline, f"{tap} never appeared:\n" + self.log_text()
                time.sleep(0.01)
            self.ip(self.switch, "link", "set", tap, "master", bridge, "up")

    def cut(self, name):
        subprocess.run(["ip", "netns", "exec", self.host(name), "nft", "-f", "-"], input=CUT_RULES, text=True,
                       check=True)

    def restore(self, name):
        subprocess.run(["ip", "netns", "exec", self.host(name), "nft", "delete", "table", "inet", "rodtherm_cut"],
                       check=True)

    def connect_time(self, name, address, port, timeout=2.0):
        """Seconds to open a TCP connection from the host, or None when nothing answers within timeout."""
        done = subprocess.run(["ip", "netns", "exec", self.host(name), sys.executable, "-c", CONNECT, address,
                               str(port), str(timeout)], capture_output=True, text=True, check=True)
        return None if done.stdout.strip() == "unreachable" else float(done.stdout)

    def log_text(self):
        return "\n".join(f"--- {p.name}\n" + p.read_text(errors="replace")[-3000:]
                         for p in sorted(self.folder.glob("*.log")))

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=10)
        for pidfile in self.pidfiles:
            try:
                os.kill(int(pidfile.read_text()), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        for log in self.logs:
            log.close()
        for name in reversed(self.namespaces):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


class Monitor:
    """A client in the study's host, answering on its standard output."""

    def __init__(self, network):
        log = open(network.folder / "monitor.log", "wb")
        network.logs.append(log)
        self.process = subprocess.Popen(["ip", "netns", "exec", network.host("study"), sys.executable, "-c",
                                         MONITOR, ADDRESS, str(GATE_SECONDS)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        network.processes.append(self.process)

    def ask(self, question):
        self.process.stdin.write(f"{question}\n".encode())
        self.process.stdin.flush()
        return self.process.stdout.readline().decode().strip()


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    reason = unavailable()
    if reason:
        if os.environ.get("RODTHERM_NETNS_REQUIRED"):
            pytest.fail(reason)
        pytest.skip(reason)
    folder = tmp_path_factory.mktemp("netns")
    net = Network(folder)
    try:
        for name, address in (("scheduler", SCHEDULER), ("study", STUDY_HOST), *WORKERS.items()):
            net.add_host(name, address)
        dask = dask_command()
        net.start("scheduler", [*dask, "scheduler", "--host", SCHEDULER, "--port", str(PORT), "--no-dashboard"],
                  "scheduler")
        for name, address in WORKERS.items():
            (folder / name).mkdir()
            net.start(name, [*dask, "worker", ADDRESS, "--no-nanny", "--nthreads", "1", "--host", address,
                             "--no-dashboard", "--death-timeout", "60", "--name", name,
                             "--local-directory", str(folder / name)], name)
        net.monitor = Monitor(net)
        assert net.monitor.ask(f"workers {len(WORKERS)}") == "ok", net.log_text()
        yield net
    finally:
        net.close()


def start_study(network, folder, name, *args):
    folder.mkdir(exist_ok=True)
    return subprocess.Popen(["ip", "netns", "exec", network.host("study"), sys.executable,
                             str(pathlib.Path(os.environ["RODTHERM_EXAMPLES"]) / "uncertainty.py"), *STUDY,
                             "--scheduler", ADDRESS, "--json", str(folder / f"{name}.json"), *args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(study, timeout=300):
    try:
        out, err = study.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        study.kill()
        study.communicate()
        raise
    return study.returncode, out, err


@contextlib.contextmanager
def held_with_data_on(network, study):
    """The study stopped (SIGSTOP) at a moment a worker holds its results, and
    that worker's name and address: the study can neither end nor gather them
    until the block is left. It is stopped whenever the cluster is looked at."""
    deadline = time.monotonic() + GATE_SECONDS
    while True:
        study.send_signal(signal.SIGSTOP)
        if (answer := network.monitor.ask("holding now")) != "timeout":
            break
        study.send_signal(signal.SIGCONT)
        assert study.poll() is None and time.monotonic() < deadline, "the study never put results on a worker"
        time.sleep(0.01)
    try:
        yield answer.split()
    finally:
        study.send_signal(signal.SIGCONT)


@pytest.fixture(scope="module")
def reference(network, tmp_path_factory):
    folder = tmp_path_factory.mktemp("reference")
    code, _, err = finish(start_study(network, folder, "reference"))
    assert code == 0, err + network.log_text()
    return json.loads((folder / "reference.json").read_text())


def test_a_delayed_link_changes_no_number(network, reference, tmp_path):
    network.delay("w1", DELAY)
    # A connection's opening crosses the delayed link twice: 10 ms at the least.
    opened = network.connect_time("w1", SCHEDULER, PORT)
    assert opened is not None and opened >= 0.009, opened
    code, _, err = finish(start_study(network, tmp_path, "delayed"))
    assert code == 0, err + network.log_text()
    assert json.loads((tmp_path / "delayed.json").read_text()) == reference


def test_a_link_cut_mid_study_and_restored_changes_no_number(network, reference, tmp_path):
    study = start_study(network, tmp_path, "cut")
    with held_with_data_on(network, study) as (name, address):
        network.cut(name)
    try:
        assert study.poll() is None
        host, port = address.removeprefix("tcp://").split(":")
        assert network.connect_time("study", host, int(port), timeout=1.0) is None
        time.sleep(CUT_SECONDS)
    finally:
        network.restore(name)
    code, _, err = finish(study)
    assert code == 0, err + network.log_text()
    assert json.loads((tmp_path / "cut.json").read_text()) == reference


def test_a_worker_killed_mid_study_changes_no_number(network, reference, tmp_path):
    study = start_study(network, tmp_path, "killed")
    with held_with_data_on(network, study) as (name, _):
        victim = next(p for p in network.processes if p.args[3] == network.host(name) and "worker" in p.args)
        victim.kill()
        victim.wait(timeout=30)
    assert study.poll() is None
    code, _, err = finish(study)
    assert code == 0, err + network.log_text()
    assert json.loads((tmp_path / "killed.json").read_text()) == reference


def test_a_scheduler_cut_off_mid_study_fails_it_with_one_line_in_the_stated_time(network, tmp_path):
    study = start_study(network, tmp_path, "lost", "--timeout", str(TIMEOUT))
    with held_with_data_on(network, study):
        network.cut("scheduler")
    cut = time.monotonic()
    code, out, err = finish(study, timeout=TIMEOUT + 60)
    took = time.monotonic() - cut
    assert code == 1 and took < TIMEOUT + PAST_TIMEOUT, (code, took, err)
    assert err == f"uncertainty.py: lost the scheduler at '{ADDRESS}' mid-study (TimeoutError); nothing was written\n"
    assert out == "" and not (tmp_path / "lost.json").exists()
