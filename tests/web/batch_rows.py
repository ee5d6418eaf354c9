"""The native batch tests' families for the page: their rows with the
native scalar function's answers, and the native kernel's counts under SSE4
(rodtherm_batch_rows writes both), and the script that runs them through
the page's module."""

import base64
import os
import shutil
import subprocess
import tempfile

# Highway's bit for WebAssembly SIMD128, as the module reports it.
WASM128 = 1 << 59


def load_families(tool):
    """Per family, its rows (q, R, Ts, answer) as base64 of doubles; and per
    family the native kernel's counts under SSE4 (quick, double-double,
    large-rise), where there are any."""
    folder = tempfile.mkdtemp(prefix="rodtherm-rows-")
    try:
        subprocess.run([tool, folder], check=True)
        families = {}
        for name in sorted(os.listdir(folder)):
            if name.endswith(".f64"):
                with open(os.path.join(folder, name), "rb") as file:
                    families[name[:-len(".f64")]] = base64.b64encode(file.read()).decode("ascii")
        with open(os.path.join(folder, "counts.txt"), encoding="ascii") as file:
            counts = {name: [int(count) for count in rest] for name, *rest in (line.split() for line in file)}
        return families, counts
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# Given the families, per family: its length, the rows where the batch
# differs from the native answers (at most 5), and the kernel's target and
# counts.
KERNEL_RESULTS = """
const module = window.rodtherm.module;
const results = {};
for (const [name, encoded] of Object.entries(arguments[0])) {
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const rows = new Float64Array(bytes.buffer);
    const n = rows.length / 4;
    const column = (k) => Float64Array.from({ length: n }, (_, i) => rows[4 * i + k]);
    const [q, R, Ts, want] = [0, 1, 2, 3].map(column);
    const got = module.centerTemperatures(q, R, Ts);
    const text = (x) => (Object.is(x, -0) ? "-0" : String(x));
    const differ = [];
    // Object.is: the same double, either zero told apart, any NaN the same.
    for (let i = 0; i < n && differ.length < 5; ++i)
        if (!Object.is(got[i], want[i]))
            differ.push([text(q[i]), text(R[i]), text(Ts[i]), text(got[i]), text(want[i])]);
    const kernel = module.batchKernel(q, R, Ts);
    results[name] = [got.length === n ? n : -1, differ, kernel.target,
                     [kernel.quickTest, kernel.doubleDoubleTest, kernel.largeRiseTest]];
}
return results;
"""
