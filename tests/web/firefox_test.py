#!/usr/bin/env python3
"""rodtherm.html in headless Firefox: opened from file://, it solves and
computes a table with no server and no request, and its SIMD module's batch
kernel gives the native scalar function's bits on every family of the
native batch tests.

Environment: RODTHERM_SITE (the built folder), RODTHERM_CLI (rodtherm-cli),
RODTHERM_FIREFOX (the browser), RODTHERM_BATCH_ROWS (rodtherm_batch_rows).
"""

import os
import pathlib
import subprocess
import unittest

from batch_rows import KERNEL_RESULTS, WASM128, load_families
from firefox import Firefox

SITE = os.environ["RODTHERM_SITE"]
CLI = os.environ["RODTHERM_CLI"]
FIREFOX = os.environ["RODTHERM_FIREFOX"]
BATCH_ROWS = os.environ["RODTHERM_BATCH_ROWS"]
PAGE = pathlib.Path(SITE, "rodtherm.html").resolve().as_uri()


class OneFileInFirefoxTest(unittest.TestCase):

    def test_solves_and_computes_a_table_from_file(self):
        # language, the fields as typed, in C texts, the decimal mark, a
        # table in that culture and the options of rodtherm-cli for it
        rows = [
            ("ru-RU", ("100000000", "0,005", "500"), ("1e8", "0.005", "500"), ",",
             b"q;R;Ts\r\n1e8;0,005;500\r\nx;1;2\r\n", ["--locale", "ru_RU"]),
            ("en-US", ("1e9", "0.004", "600"), ("1e9", "0.004", "600"), ".",
             b"\xef\xbb\xbf1e9,0.004,600\n\"1e8\",0.005,500", []),
        ]
        for language, fields, c_fields, mark, table, options in rows:
            with self.subTest(language):
                browser = Firefox(FIREFOX, language)
                self.addCleanup(browser.quit)
                browser.get(PAGE)
                browser.wait("return 'ready' in document.documentElement.dataset"
                             " || document.getElementById('status').textContent")
                self.assertEqual(browser.script("return document.getElementById('status').textContent"), "")
                result = browser.script(
                    """arguments[0].forEach((text, i) => { document.getElementById("textBox" + (i + 1)).value = text; });
                       document.getElementById("button1").click();
                       return document.getElementById("textBox4").value;""", list(fields))
                want = subprocess.run([CLI, *c_fields], capture_output=True, text=True, check=True).stdout.strip()
                self.assertEqual(result, want.replace(".", mark))
                browser.script(
                    """const transfer = new DataTransfer();
                       transfer.items.add(new File([Uint8Array.from(arguments[0])], "cases.csv"));
                       document.getElementById("tableDrop").dispatchEvent(
                           new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));""", list(table))
                summary = browser.wait(
                    """const summary = document.getElementById("tableSummary").textContent;
                       return /^(Готово|Не удалось)/.test(summary) ? summary : "";""")
                run = subprocess.run([CLI, "--csv", *options], input=table, capture_output=True, check=False)
                bad = len(run.stderr.splitlines())
                self.assertTrue(summary.startswith("Готово"), summary)
                self.assertIn(f"с ошибками {bad};", summary)
                self.assertEqual(browser.script("return document.getElementById('tableDownload').download"),
                                 "cases-T0.csv")
                # Nothing was fetched: everything came from the one file.
                self.assertEqual(browser.script("return performance.getEntriesByType('resource').length"), 0)

    def test_the_batch_kernel_gives_the_native_bits(self):
        families, native_counts = load_families(BATCH_ROWS)
        browser = Firefox(FIREFOX, "en-US")
        self.addCleanup(browser.quit)
        browser.get(PAGE)
        browser.wait("return 'ready' in document.documentElement.dataset")
        self.assertTrue(browser.script("return window.rodtherm.simd"))
        results = browser.script(KERNEL_RESULTS, families)
        self.assertEqual(sorted(results), sorted(families))
        for family, (count, differ, target, counts) in results.items():
            self.assertGreater(count, 0, family)
            self.assertEqual(differ, [], family)
            # Marionette's JSON writes 2^59 as JavaScript prints it (576460752303423500).
            self.assertEqual(float(target), float(WASM128), family)
            # The native kernel under SSE4 (no FMA) certifies the same rows.
            if family in native_counts:
                self.assertEqual(counts, native_counts[family], family)


if __name__ == "__main__":
    unittest.main()
