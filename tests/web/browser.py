"""A static server on 127.0.0.1 and a headless Chromium for the page's
tests and its screenshot."""

import functools
import http.server
import os
import shutil
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class StaticServer:
    """A plain static server on 127.0.0.1 that serves the site below a
    sub-path, as any static host might, and counts what it is asked."""

    PREFIX = "/rodtherm/"

    def __init__(self, site, max_age=None, more_sites=None):
        """max_age: seconds that browsers may keep a response in their HTTP
        cache, as many hosts allow; None sends no Cache-Control.
        more_sites: {"/b/": folder, ...}, further copies on the same origin."""
        self.root = tempfile.mkdtemp(prefix="rodtherm-web-")
        for prefix, folder in {self.PREFIX: site, **(more_sites or {})}.items():
            os.symlink(os.path.abspath(folder), os.path.join(self.root, prefix.strip("/")))
        self.requests = []
        requests = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                requests.append(self.path)

            def end_headers(self):
                if max_age is not None:
                    self.send_header("Cache-Control", f"max-age={max_age}")
                super().end_headers()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(Handler, directory=self.root))
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.origin = f"http://127.0.0.1:{self.httpd.server_port}"

    def url(self, query="", prefix=PREFIX):
        return self.origin + prefix + query

    def stop(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.thread.join()
            self.httpd = None
            shutil.rmtree(self.root, ignore_errors=True)


def start_browser(language, js_flags=()):
    binary = os.environ.get("CHROMIUM") or os.environ.get("RODTHERM_CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("CHROMEDRIVER") or os.environ.get("RODTHERM_CHROMEDRIVER") or shutil.which(
        "chromedriver")
    profile = tempfile.mkdtemp(prefix="rodtherm-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--disable-extensions", "--window-size=1000,700",
                 f"--lang={language}", f"--user-data-dir={profile}",
                 # A request for anything but the loopback fails at once
                 # instead of waiting on a network; it is still logged.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]:
        options.add_argument(flag)
    if js_flags:
        options.add_argument("--js-flags=" + " ".join(js_flags))
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    browser = webdriver.Chrome(service=Service(driver), options=options)
    browser.rodtherm_profile = profile
    return browser


def quit_browser(browser):
    browser.quit()
    shutil.rmtree(browser.rodtherm_profile, ignore_errors=True)
