"""A Dask cluster of separate processes on 127.0.0.1: `dask scheduler` and `dask worker`, as on a real one.

Ports are chosen by the processes themselves (port 0) and read back from the
scheduler file, so that tests running at once never collide. Every process is
started by this class and stopped by its pid, with a bounded wait.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

import distributed

START_SECONDS = 60


def dask_command():
    # Debian's `dask` script, run by the interpreter the tests use.
    script = shutil.which("dask", path=os.path.dirname(sys.executable)) or shutil.which("dask")
    if script is None:
        raise RuntimeError("the dask command (python3-distributed) is not installed")
    return [sys.executable, script]


class Cluster:
    def __init__(self, folder, workers=2):
        self.folder = folder
        self.logs = []
        self.workers = []
        self.by_name = {}
        self._count = 0
        scheduler_file = folder / "scheduler.json"
        self.scheduler = self._start(["scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                      "--scheduler-file", str(scheduler_file)], "scheduler")
        deadline = time.monotonic() + START_SECONDS
        while not (scheduler_file.exists() and scheduler_file.stat().st_size > 0):
            if self.scheduler.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the scheduler did not start:\n" + self.log_text())
            time.sleep(0.05)
        self.address = json.loads(scheduler_file.read_text())["address"]
        self.client = distributed.Client(self.address, timeout=START_SECONDS)
        for _ in range(workers):
            self.add_worker()
        self.wait_for(workers)

    def _start(self, arguments, name):
        log = open(self.folder / f"{name}.log", "wb")
        self.logs.append(log)
        return subprocess.Popen([*dask_command(), *arguments], stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, cwd=self.folder)

    def add_worker(self):
        """Starts one more single-threaded worker process (no nanny: the pid is the worker)."""
        self._count += 1
        name = f"worker-{self._count}"
        (self.folder / name).mkdir()
        worker = self._start(["worker", self.address, "--no-nanny", "--nthreads", "1", "--host", "127.0.0.1",
                              "--no-dashboard", "--death-timeout", "20", "--name", name,
                              "--local-directory", str(self.folder / name)], name)
        self.workers.append(worker)
        self.by_name[name] = worker
        return worker

    def wait_for(self, count):
        deadline = time.monotonic() + START_SECONDS
        while len(self.client.scheduler_info()["workers"]) != count:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the cluster did not reach {count} workers:\n" + self.log_text())
            time.sleep(0.05)

    def worker_holding_data(self):
        """The process of a worker that holds results, or None."""
        info = self.client.scheduler_info()["workers"]
        for address, keys in self.client.has_what().items():
            if keys and address in info:
                return self.by_name[info[address]["name"]]
        return None

    def kill(self, process, sig=signal.SIGKILL):
        process.send_signal(sig)
        process.wait(timeout=30)

    def log_text(self):
        return "\n".join(p.read_text(errors="replace")[-3000:] for p in sorted(self.folder.glob("*.log")))

    def stop(self):
        client = getattr(self, "client", None)
        if client is not None:
            client.close(timeout=5)
        processes = [p for p in [*self.workers, self.scheduler] if p.poll() is None]
        for p in processes:
            p.terminate()
        for p in processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=10)
        for log in self.logs:
            log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
