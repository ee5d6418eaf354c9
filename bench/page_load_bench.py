#!/usr/bin/python3
"""How soon the page can be used, in headless Chromium.

    bench/page_load_bench.py build/web/site [--repeat N]

In one run it times, N times each (default 5), the span from navigation to
a usable form ('rodtherm-ready' in the page's performance timeline):
  - the first visit of the served site in a fresh browser profile;
  - a visit again, from the service worker's cache;
  - rodtherm.html, the one-file page, opened from file://;
and prints each figure's minimum and median, the site folder's size, and
the ratios again / first and one file / first. CHROMIUM and CHROMEDRIVER
(or RODTHERM_CHROMIUM, RODTHERM_CHROMEDRIVER) override the browser found
on PATH.
"""

import argparse
import os
import pathlib
import statistics
import sys

from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser import StaticServer, quit_browser, start_browser  # noqa: E402


def ready_ms(browser, url):
    browser.get(url)
    WebDriverWait(browser, 30).until(
        lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"),
        f"the form never became usable at {url}")
    return browser.execute_script("return performance.getEntriesByName('rodtherm-ready')[0].startTime")


def wait_offline_cache(browser):
    WebDriverWait(browser, 30).until(lambda b: b.execute_script("return navigator.serviceWorker.controller !== null"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("site", help="the built site folder (build/web/site)")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat takes a count of 1 or more")
    one_file = pathlib.Path(args.site, "rodtherm.html").resolve().as_uri()

    figures = {"first visit": [], "again": [], "one file": []}
    server = StaticServer(args.site)
    try:
        for _ in range(args.repeat):
            # A fresh profile each time: nothing cached from the last round.
            browser = start_browser("ru-RU")
            try:
                figures["first visit"].append(ready_ms(browser, server.url()))
                wait_offline_cache(browser)
                figures["again"].append(ready_ms(browser, server.url()))
                figures["one file"].append(ready_ms(browser, one_file))
            finally:
                quit_browser(browser)
    finally:
        server.stop()

    for name, values in figures.items():
        print(f"{name:12} min {min(values):7.0f} ms   median {statistics.median(values):7.0f} ms")
    size = sum(entry.stat().st_size for entry in os.scandir(args.site) if entry.is_file())
    print(f"site folder: {size} bytes")
    first = statistics.median(figures["first visit"])
    for name in ("again", "one file"):
        print(f"{name} / first visit (medians): {statistics.median(figures[name]) / first:.3f}")


if __name__ == "__main__":
    main()
