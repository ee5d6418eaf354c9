#!/usr/bin/python3
"""The page's batch kernel against the native one, in one run.

    taskset -c 2 bench/page_batch_bench.py build/web/site build/bench/rodtherm_batch_bench [--repeat N]

Times, in rounds (default 5), on 2^16 physical rows like the native
benchmark's (q 1e3..1e11 W/m^3, R 0.1..100 mm, Ts -1.8..3000 degrees C):
  - the page's centerTemperatures(q, R, Ts) from JavaScript in headless
    Chromium, the served site, with its SIMD module (rodtherm.wasm), giving
    a new array a call, and centerTemperatures(q, R, Ts, out) filling one
    kept;
  - the same in a Chromium whose V8 may not use SSE4.1, so without
    WebAssembly SIMD: the page's other module (rodtherm-nosimd.wasm), the
    scalar loop;
  - the native batch kernel under AVX2 (rodtherm_batch_bench's
    BM_Batch/AVX2);
and prints each one's minimum and median in ns per element, and the ratios
of the medians to the native figure. The page's figure is what a caller
gets: the copies in and out of the module's memory included. CHROMIUM and
CHROMEDRIVER (or RODTHERM_CHROMIUM, RODTHERM_CHROMEDRIVER) override the
browser found on PATH.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser import StaticServer, quit_browser, start_browser  # noqa: E402

ROWS = 1 << 16

# Rows drawn in the page, from a seed: log-uniform q and R, uniform Ts; then
# calls until at least 0.2 s have passed (the browser's clock is coarse), the
# first call left out as warm-up.
TIME_BATCH = """
const module = window.rodtherm.module;
let seed = 2026;
const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
};
const [n, reuse] = [arguments[0], arguments[1]];
const q = Float64Array.from({ length: n }, () => 10 ** (3 + 8 * next()));
const R = Float64Array.from({ length: n }, () => 10 ** (-4 + 3 * next()));
const Ts = Float64Array.from({ length: n }, () => -1.8 + 3001.8 * next());
const out = new Float64Array(n);
const solve = reuse ? () => module.centerTemperatures(q, R, Ts, out) : () => module.centerTemperatures(q, R, Ts);
solve();
let calls = 0;
const start = performance.now();
let now = start;
while (now - start < 200) {
    solve();
    ++calls;
    now = performance.now();
}
return [(now - start) * 1e6 / (calls * n), window.rodtherm.simd];
"""


def page_ns(browser, reuse):
    ns, _ = browser.execute_script(TIME_BATCH, ROWS, reuse)
    return ns


def native_ns(bench):
    run = subprocess.run([bench, "--benchmark_filter=^BM_Batch/AVX2$", "--benchmark_format=json",
                          "--benchmark_min_time=0.2"], capture_output=True, text=True, check=True)
    runs = json.loads(run.stdout)["benchmarks"]
    if not runs:
        sys.exit(f"{bench} ran no BM_Batch/AVX2: does this machine run AVX2?")
    return runs[0]["ns_per_element"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("site", help="the built site folder (build/web/site)")
    parser.add_argument("bench", help="the native benchmark (build/bench/rodtherm_batch_bench)")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat takes a count of 1 or more")

    server = StaticServer(args.site)
    browsers = {}
    try:
        for name, flags, simd in (("page, SIMD", [], True), ("page, no SIMD", ["--no-enable-sse4-1"], False)):
            browser = start_browser("en-US", flags)
            browsers[name] = browser
            browser.get(server.url())
            WebDriverWait(browser, 30).until(
                lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"),
                "the page never became ready")
            if browser.execute_script("return window.rodtherm.simd") != simd:
                sys.exit(f"{name}: the page chose the other module")
        figures = {f"{name}{kind}": [] for name in browsers for kind in ("", ", out given")}
        figures["native AVX2"] = []
        for _ in range(args.repeat):
            figures["native AVX2"].append(native_ns(args.bench))
            for name, browser in browsers.items():
                figures[name].append(page_ns(browser, False))
                figures[f"{name}, out given"].append(page_ns(browser, True))
    finally:
        for browser in browsers.values():
            quit_browser(browser)
        server.stop()

    for name, values in figures.items():
        print(f"{name:25} min {min(values):7.2f} ns   median {statistics.median(values):7.2f} ns per element")
    native = statistics.median(figures["native AVX2"])
    for name in figures:
        if name != "native AVX2":
            print(f"{name} / native AVX2 (medians): {statistics.median(figures[name]) / native:.2f}")


if __name__ == "__main__":
    main()
