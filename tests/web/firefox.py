"""Headless Firefox driven through Marionette, the remote protocol built into
Firefox, for the few checks that must also hold there (Debian packages no
geckodriver, which Selenium would need).

The protocol: length-prefixed JSON ("27:[0,1,\"WebDriver:Status\",{}]"),
commands [0, id, name, parameters], replies [1, id, error, result].
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


class MarionetteError(Exception):
    pass


class Firefox:
    def __init__(self, binary, language, timeout=30):
        self.profile = tempfile.mkdtemp(prefix="rodtherm-firefox-")
        prefs = {
            "marionette.port": 0,
            "intl.accept_languages": language,
            "intl.locale.requested": language,
            "browser.shell.checkDefaultBrowser": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.enabled": False,
            "browser.startup.page": 0,
            # No request anywhere but where a test points it.
            "network.proxy.type": 1,
            "network.proxy.http": "127.0.0.1",
            "network.proxy.http_port": 9,
            "network.proxy.ssl": "127.0.0.1",
            "network.proxy.ssl_port": 9,
            "network.proxy.allow_hijacking_localhost": False,
        }
        with open(os.path.join(self.profile, "user.js"), "w", encoding="utf-8") as file:
            for name, value in prefs.items():
                file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        env = dict(os.environ, MOZ_HEADLESS="1")
        self.process = subprocess.Popen(
            [binary, "--marionette", "--headless", "--no-remote", "--profile", self.profile, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.next_id = 0
        self.socket = None
        try:
            self._connect(timeout)
            self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": False}}})
        except Exception:
            self.quit()
            raise

    def _connect(self, timeout):
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise MarionetteError(f"firefox exited with {self.process.returncode}")
            if os.path.exists(port_file):
                with open(port_file, encoding="ascii") as file:
                    text = file.read().strip()
                if text:
                    try:
                        self.socket = socket.create_connection(("127.0.0.1", int(text)), timeout=timeout)
                        break
                    except OSError:
                        pass
            if time.monotonic() > deadline:
                raise MarionetteError("Marionette did not start")
            time.sleep(0.1)
        self.buffer = b""
        self._receive()  # the greeting

    def _receive(self):
        while b":" not in self.buffer:
            self._read()
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            self.buffer = length + b":" + rest
            self._read()
            length, rest = self.buffer.split(b":", 1)
        message, self.buffer = rest[:int(length)], rest[int(length):]
        return json.loads(message)

    def _read(self):
        data = self.socket.recv(65536)
        if not data:
            raise MarionetteError("Marionette closed the connection")
        self.buffer += data

    def command(self, name, parameters=None):
        self.next_id += 1
        payload = json.dumps([0, self.next_id, name, parameters or {}]).encode("utf-8")
        self.socket.sendall(str(len(payload)).encode("ascii") + b":" + payload)
        while True:
            reply = self._receive()
            if reply[0] == 1 and reply[1] == self.next_id:
                break
        if reply[2]:
            raise MarionetteError(f"{name}: {reply[2]}")
        return reply[3]

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def script(self, source, *args):
        return self.command("WebDriver:ExecuteScript", {"script": source, "args": list(args)}).get("value")

    def wait(self, source, timeout=20):
        """Until the script returns something true; that value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.script(source)
            if value:
                return value
            if time.monotonic() > deadline:
                raise MarionetteError(f"timed out waiting for: {source}")
            time.sleep(0.1)

    def quit(self):
        if self.socket:
            try:
                self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
            except (OSError, MarionetteError):
                pass
            self.socket.close()
            self.socket = None
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
