#!/usr/bin/env python3
"""The page in headless Chromium, as a user meets it: served from a static
server on 127.0.0.1, driven from the keyboard, read from what is shown.

Environment: RODTHERM_SITE (the built folder), RODTHERM_CLI (rodtherm-cli,
the desktop core's answers), RODTHERM_BATCH_ROWS (rodtherm_batch_rows, the
batch families with the native scalar function's answers), CHROMIUM or
RODTHERM_CHROMIUM, CHROMEDRIVER or RODTHERM_CHROMEDRIVER; RODTHERM_SEED
changes the rows of the bit-equality test.
"""

import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from batch_rows import KERNEL_RESULTS, WASM128, load_families
from browser import StaticServer, quit_browser, start_browser

SITE = os.environ["RODTHERM_SITE"]
CLI = os.environ["RODTHERM_CLI"]

# The window's texts, its line breaks included.
TITLE = "Расчёт температуры в центре стержня  "
CAPTIONS = {
    "label1": "Расчёт температуры в центре топливного \r\nстержня из диоксида плутония",
    "label2": "Мощность источника, Вт/м^3",
    "label3": "Радиус топливного стержня, м",
    "label4": "Заданное значение температуры поверхности \r\nтопливного стержня, С^o",
    "label5": "Температураа в центре топливного стержня, С^o\r\n",
}
FIELD_CAPTIONS = {"textBox1": "label2", "textBox2": "label3", "textBox3": "label4", "textBox4": "label5"}
TAB_ORDER = ["textBox1", "textBox2", "textBox3", "button1", "textBox4"]


def one_line(text):
    return " ".join(text.split())


def desktop_results(rows, precision):
    """rodtherm-cli's texts for rows of C-locale texts (q, R, Ts)."""
    table = "q,R,Ts\n" + "".join(f"{q},{R},{Ts}\n" for q, R, Ts in rows)
    out = subprocess.run([CLI, "--csv", "--precision", str(precision)], input=table, capture_output=True,
                         text=True, check=True).stdout
    lines = out.splitlines()[1:]
    if len(lines) != len(rows):
        raise AssertionError(f"rodtherm-cli gave {len(lines)} rows for {len(rows)}")
    # rodtherm-cli keeps the sign of a zero (-0); the page, as the window, writes every zero as 0.
    # A table's row without a solution has an empty cell, the page's field the culture's NaN.
    return ["0" if text == "-0" else "NaN" if text == "" else text
            for text in (line.rsplit(",", 1)[1] for line in lines)]


class PageCase(unittest.TestCase):
    """A server and one browser for each language, shared by a class."""

    languages = ("ru-RU", "en-US")

    @classmethod
    def setUpClass(cls):
        cls.server = StaticServer(SITE)
        cls.browsers = {}
        try:
            for language in cls.languages:
                cls.browsers[language] = start_browser(language)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for browser in cls.browsers.values():
            quit_browser(browser)
        cls.server.stop()

    def open(self, language="ru-RU", query=""):
        """Loads the page and waits until the form can be used."""
        browser = self.browsers[language]
        browser.get(self.server.url(query))
        try:
            WebDriverWait(browser, 20).until(
                lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"))
        except TimeoutException:
            self.fail(f"the form never became usable: {browser.get_log('browser')}")
        self.browser = browser
        return browser

    def element(self, id):
        return self.browser.find_element(By.ID, id)

    def focused_id(self):
        return self.browser.switch_to.active_element.get_attribute("id")

    def wait_focus(self, id):
        try:
            WebDriverWait(self.browser, 5).until(lambda b: self.focused_id() == id)
        except TimeoutException:
            self.assertEqual(self.focused_id(), id)

    def keys(self, *keys):
        self.browser.switch_to.active_element.send_keys(*keys)

    def type_fields(self, q, R, Ts):
        """Types into the three fields from the first, with Tab between."""
        self.assertEqual(self.focused_id(), "textBox1")
        self.keys(q, Keys.TAB)
        self.keys(R, Keys.TAB)
        self.keys(Ts)

    def value(self, id):
        return self.element(id).get_property("value")

    def emulate(self, width, height, scale, mobile):
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})
        self.addCleanup(self.browser.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})

    def report_open(self):
        return self.browser.execute_script("return document.getElementById('errorReport').open")


class FormTest(PageCase):
    """Texts, names, focus and solving from the keyboard."""

    def test_texts_are_the_windows(self):
        self.open()
        title = self.browser.execute_script("return document.querySelector('title').textContent")
        self.assertEqual(title, TITLE)
        for id, text in CAPTIONS.items():
            with self.subTest(id):
                self.assertEqual(self.element(id).get_property("textContent"), text.replace("\r\n", "\n"))
        self.assertEqual(self.element("button1").text, "Решить")

    def test_labels_name_their_fields(self):
        self.open()
        for field, label in FIELD_CAPTIONS.items():
            with self.subTest(field):
                self.assertEqual(self.element(field).accessible_name, one_line(CAPTIONS[label]))
                self.assertEqual(self.element(field).aria_role, "textbox")
        self.assertEqual(self.element("button1").accessible_name, "Решить")
        self.assertEqual(self.element("button1").aria_role, "button")

    def test_result_is_read_only(self):
        self.open()
        self.type_fields("100000000", "0,005", "500")
        self.keys(Keys.TAB, Keys.ENTER)
        shown = self.value("textBox4")
        self.assertTrue(self.element("textBox4").get_property("readOnly"))
        self.keys(Keys.TAB, Keys.END, "9", Keys.BACKSPACE, Keys.BACKSPACE)
        self.assertEqual(self.focused_id(), "textBox4")
        self.assertEqual(self.value("textBox4"), shown)

    def test_focus_starts_in_first_field_and_tabs_in_window_order(self):
        self.open()
        seen = [self.focused_id()]
        for _ in TAB_ORDER[1:]:
            self.keys(Keys.TAB)
            seen.append(self.focused_id())
        self.assertEqual(seen, TAB_ORDER)
        back = []
        for _ in TAB_ORDER[1:]:
            self.keys(Keys.SHIFT, Keys.TAB)
            back.append(self.focused_id())
        self.assertEqual(back, TAB_ORDER[-2::-1])

    def test_solves_from_the_keyboard(self):
        # name, browser language, query, fields as typed, the same in C
        # texts, key on the button, decimal mark shown
        rows = [
            ("ru_browser_enter", "ru-RU", "", ("100000000", "0,005", "500"), ("1e8", "0.005", "500"), Keys.ENTER,
             ","),
            ("ru_browser_space", "ru-RU", "", ("1e9", "0,004", "600"), ("1e9", "0.004", "600"), Keys.SPACE, ","),
            ("ru_exponent_and_signs", "ru-RU", "", ("+1E8", "5e-3", "-1,5"), ("1e8", "0.005", "-1.5"), Keys.ENTER,
             ","),
            ("ru_grouped_no_break_space", "ru-RU", "", ("100\u00a0000\u00a0000", "0,005", "500"),
             ("1e8", "0.005", "500"), Keys.ENTER, ","),
            ("ru_grouped_typed_space", "ru-RU", "", ("100 000 000", "0,005", "500"), ("1e8", "0.005", "500"),
             Keys.ENTER, ","),
            ("en_browser", "en-US", "", ("100000000", "0.005", "500"), ("1e8", "0.005", "500"), Keys.ENTER, "."),
            ("en_grouped", "en-US", "", ("100,000,000", ".005", " 500 "), ("1e8", "0.005", "500"), Keys.SPACE,
             "."),
            ("lang_query_overrides_browser_ru", "en-US", "?lang=ru-RU", ("100000000", "0,005", "500"),
             ("1e8", "0.005", "500"), Keys.ENTER, ","),
            ("lang_query_overrides_browser_en", "ru-RU", "?lang=en-US", ("100000000", "0.005", "500"),
             ("1e8", "0.005", "500"), Keys.ENTER, "."),
            ("bad_lang_query_keeps_browser", "ru-RU", "?lang=%%%", ("100000000", "0,005", "500"),
             ("1e8", "0.005", "500"), Keys.ENTER, ","),
            ("hi_grouped_by_two_then_three", "en-US", "?lang=hi-IN", ("10,00,00,000", "0.005", "500"),
             ("1e8", "0.005", "500"), Keys.ENTER, "."),
            ("ar_own_digits", "en-US", "?lang=ar-EG", ("١٠٠٬٠٠٠٬٠٠٠", "٠٫٠٠٥", "5٠٠"), ("1e8", "0.005", "500"),
             Keys.ENTER, "\u066b"),
            ("zero_inputs", "en-US", "", ("0", "0", "0"), ("0", "0", "0"), Keys.ENTER, "."),
            ("heat_sink_gives_nan", "en-US", "", ("-1e12", "1", "0"), ("-1e12", "1", "0"), Keys.ENTER, "."),
        ]
        expected = desktop_results([row[4] for row in rows], 15)
        for (name, language, query, typed, _, key, mark), want in zip(rows, expected):
            with self.subTest(name):
                self.open(language, query)
                self.type_fields(*typed)
                self.keys(Keys.TAB)
                self.assertEqual(self.focused_id(), "button1")
                self.keys(key)
                shown = self.value("textBox4")
                if want == "NaN":
                    nan = self.browser.execute_script(
                        "return new Intl.NumberFormat(arguments[0]).format(NaN)", language)
                    self.assertEqual(shown, nan)
                else:
                    self.assertEqual(shown, want.replace(".", mark))
                self.assertFalse(self.report_open())
                self.assertEqual([self.value(id) for id in TAB_ORDER[:3]], list(typed))

    def test_window_example_shows_15_digits(self):
        self.open("ru-RU")
        self.type_fields("100000000", "0,005", "500")
        self.keys(Keys.TAB, Keys.ENTER)
        self.assertEqual(self.value("textBox4"), "500,000005")

    def test_enter_in_a_field_solves_as_a_web_form_does(self):
        # The window has no default button; the page is a web form, whose
        # Enter (Go on a phone's keyboard) submits: the solve, no request.
        for field in TAB_ORDER[:3]:
            with self.subTest(field):
                self.open()
                self.type_fields("100000000", "0,005", "500")
                self.element(field).click()
                self.keys(Keys.ENTER)
                self.assertEqual(self.value("textBox4"), "500,000005")
                self.assertFalse(self.report_open())
                self.assertEqual(self.browser.current_url, self.server.url())
                self.assertEqual(self.focused_id(), field)
        # A field that does not read: the report, as from the button.
        self.open()
        self.type_fields("100000000", "x", "500")
        self.keys(Keys.ENTER)
        self.assertTrue(self.report_open())
        self.assertEqual(self.value("textBox4"), "")

    def test_the_result_is_announced_politely(self):
        self.open()
        self.browser.execute_cdp_cmd("Accessibility.enable", {})
        self.addCleanup(self.browser.execute_cdp_cmd, "Accessibility.disable", {})
        document = self.browser.execute_cdp_cmd("DOM.getDocument", {})
        node = self.browser.execute_cdp_cmd("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                                   "selector": "#textBox4"})
        tree = self.browser.execute_cdp_cmd("Accessibility.getPartialAXTree",
                                            {"nodeId": node["nodeId"], "fetchRelatives": False})
        properties = {p["name"]: p["value"].get("value") for n in tree["nodes"] for p in n.get("properties", [])}
        self.assertEqual(properties.get("live"), "polite")
        self.assertEqual(properties.get("atomic"), True)


# Sizes the page must fit: CSS pixels across and down, device pixels per CSS
# pixel, and whether to emulate a phone (its viewport follows the page's
# meta viewport), and the reader's font size. Browser zoom at 200 % halves
# the CSS pixels of a window and doubles the device pixels per CSS pixel.
SCREENS = [
    ("phone_320x640", 320, 640, 2, True, ""),
    ("phone_390x844", 390, 844, 3, True, ""),
    ("window_1280x800", 1280, 800, 1, False, ""),
    ("window_760x700", 760, 700, 1, False, ""),
    ("window_1280x800_zoom_200", 640, 400, 2, False, ""),
    ("window_320x640_zoom_200", 160, 320, 2, False, ""),
    ("window_1280x800_font_32px", 1280, 800, 1, False, "32px"),
]
# Ids in the window's order, captions before their fields.
FORM_ORDER = ["label1", "label2", "textBox1", "label3", "textBox2", "label4", "textBox3", "button1", "label5",
              "textBox4"]


class LayoutTest(PageCase):
    """Every screen: the window's design where it fits across, captions above
    their fields where it does not, never a horizontal scroll, and the
    report inside the viewport."""

    languages = ("ru-RU",)

    def boxes(self):
        return self.browser.execute_script(
            """const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                                     return [r.left, r.top, r.right, r.bottom]; };
               const root = document.documentElement;
               return { ids: Object.fromEntries(arguments[0].concat(["MyForm"]).map((id) => [id, box(id)])),
                        width: root.clientWidth, scrollWidth: root.scrollWidth,
                        innerWidth: window.innerWidth, height: root.clientHeight };""", FORM_ORDER)

    def check_no_horizontal_scroll(self, width, layout):
        self.assertLessEqual(layout["scrollWidth"], layout["width"], "the page scrolls across")
        # A phone that zooms out to fit a wide page would hide the overflow.
        self.assertLessEqual(layout["innerWidth"], width + 1)
        self.assertEqual(self.browser.execute_script("return window.scrollX"), 0)

    def check_design(self, boxes):
        """The window's arrangement: captions and fields where the window has
        them, none running into another or out of the form, the captions
        keeping the window's line breaks."""
        form = boxes.pop("MyForm")
        for id, (left, top, right, bottom) in boxes.items():
            self.assertTrue(form[0] <= left < right <= form[2] and form[1] <= top < bottom <= form[3],
                            f"{id} {boxes[id]} outside the form {form}")
        ids = sorted(boxes)
        for i, a in enumerate(ids):
            for b in ids[i + 1:]:
                (al, at, ar, ab), (bl, bt, br, bb) = boxes[a], boxes[b]
                self.assertFalse(al < br and bl < ar and at < bb and bt < ab, f"{a} overlaps {b}")
        for label, field in [("label2", "textBox1"), ("label3", "textBox2"), ("label4", "textBox3"),
                             ("label5", "textBox4")]:
            self.assertLess(boxes[label][2], boxes[field][0], f"{label} is not left of {field}")
        lines = self.browser.execute_script(
            """return Object.fromEntries(arguments[0].map((id) => {
                   const range = document.createRange();
                   range.selectNodeContents(document.getElementById(id));
                   return [id, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
               }));""", list(CAPTIONS))
        self.assertEqual(lines, {id: len(text.rstrip("\r\n").split("\r\n")) for id, text in CAPTIONS.items()})

    def check_stacked(self, boxes, width):
        """Each caption above its field, in the window's order, all across
        inside the viewport."""
        boxes.pop("MyForm")
        for id, (left, top, right, bottom) in boxes.items():
            self.assertTrue(0 <= left < right <= width, f"{id} {boxes[id]} not inside 0..{width} across")
        for above, below in zip(FORM_ORDER, FORM_ORDER[1:]):
            self.assertLessEqual(boxes[above][3], boxes[below][1] + 0.5, f"{above} is not above {below}")

    def test_every_screen(self):
        long_text = "'1,5' + '\\u202E\\x1B[2J'.repeat(20) + 'x'.repeat(100000)"
        for name, width, height, scale, mobile, font_size in SCREENS:
            with self.subTest(name):
                self.open()
                self.emulate(width, height, scale, mobile)
                self.browser.execute_script("document.documentElement.style.fontSize = arguments[0]", font_size)
                layout = self.boxes()
                self.check_no_horizontal_scroll(width, layout)
                boxes = layout["ids"]
                if width >= 735 and not font_size:
                    self.check_design(boxes)
                else:
                    self.check_stacked(boxes, layout["width"])
                # The report of a long paste, inside the viewport.
                self.browser.execute_script(f"document.getElementById('textBox2').value = {long_text}")
                self.element("button1").click()
                self.assertTrue(self.report_open())
                left, top, right, bottom = self.browser.execute_script(
                    "const r = document.getElementById('errorReport').getBoundingClientRect();"
                    "return [r.left, r.top, r.right, r.bottom]")
                self.assertTrue(0 <= left < right <= layout["width"] and 0 <= top < bottom <= layout["height"],
                                f"report {[left, top, right, bottom]} outside {layout['width']}x{layout['height']}")
                self.check_no_horizontal_scroll(width, self.boxes())
                self.keys(Keys.ENTER)
                self.assertFalse(self.report_open())


class TouchTest(PageCase):
    """A phone's screen: every control a finger is to hit is at least 44 CSS
    pixels each way (WCAG 2.5.5), the report's button too."""

    languages = ("ru-RU",)

    TARGETS = ["textBox1", "textBox2", "textBox3", "button1", "textBox4", "tableFile", "tableRiseLabel"]

    def sizes(self, ids):
        return self.browser.execute_script(
            """return Object.fromEntries(arguments[0].map((id) => {
                   const r = document.getElementById(id).getBoundingClientRect();
                   return [id, [r.width, r.height]]; }));""", ids)

    def test_touch_targets_on_a_phone(self):
        for name, width, height, scale, mobile, _ in SCREENS:
            if not mobile:
                continue
            with self.subTest(name):
                self.open()
                self.emulate(width, height, scale, mobile)
                self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
                self.addCleanup(self.browser.execute_cdp_cmd, "Emulation.setTouchEmulationEnabled",
                                {"enabled": False})
                for id, (w, h) in self.sizes(self.TARGETS).items():
                    self.assertGreaterEqual(min(w, h), 44, f"{id} is {w:.1f} x {h:.1f}")
                self.type_fields("100000000", "x", "500")
                self.keys(Keys.ENTER)
                self.assertTrue(self.report_open())
                for id, (w, h) in self.sizes(["continueButton"]).items():
                    self.assertGreaterEqual(min(w, h), 44, f"{id} is {w:.1f} x {h:.1f}")
                self.keys(Keys.ENTER)
                self.assertFalse(self.report_open())


class ReportTest(PageCase):
    """A field that does not read opens the report and loses nothing."""

    def solve_then_break(self, language, query, good, bad, bad_field):
        """Solves good fields, puts the bad text into one field and solves
        again; returns the result shown before."""
        self.open(language, query)
        self.type_fields(*good)
        self.keys(Keys.TAB, Keys.ENTER)
        before = self.value("textBox4")
        self.assertNotEqual(before, "")
        field = self.element(bad_field)
        field.clear()
        field.send_keys(bad)
        self.element("button1").send_keys(Keys.ENTER)
        return before

    def test_report_names_the_field_and_returns_to_it(self):
        # name, language, query, good fields, bad field, its text, how the
        # report is closed
        ru = ("100000000", "0,005", "500")
        en = ("100000000", "0.005", "500")
        rows = [
            ("ru_empty_first_field", "ru-RU", "", ru, "textBox1", "", Keys.ENTER),
            ("ru_full_stop_is_not_decimal", "ru-RU", "", ru, "textBox2", "0.005", Keys.ENTER),
            ("ru_letters", "ru-RU", "", ru, "textBox3", "пятьсот", Keys.SPACE),
            ("ru_escape_closes", "ru-RU", "", ru, "textBox2", "0.005", Keys.ESCAPE),
            ("en_comma_is_not_decimal", "en-US", "", en, "textBox2", "0,5", Keys.ENTER),
            ("en_misplaced_group", "en-US", "", en, "textBox1", "1,0000,0000", Keys.ENTER),
            ("hi_groups_of_three_misplaced", "en-US", "?lang=hi-IN", en, "textBox1", "100,000,000", Keys.ENTER),
            ("ru_misplaced_group", "ru-RU", "", ru, "textBox1", "1000 00 000", Keys.ENTER),
            ("en_empty_last_field", "en-US", "", en, "textBox3", "", Keys.ENTER),
            ("en_blank_field", "en-US", "", en, "textBox2", "   ", Keys.ENTER),
            ("en_overflow", "en-US", "", en, "textBox1", "1e999", Keys.ENTER),
            ("query_culture_ru", "en-US", "?lang=ru-RU", ru, "textBox2", "0.005", Keys.ENTER),
        ]
        for name, language, query, good, bad_field, bad, close in rows:
            with self.subTest(name):
                before = self.solve_then_break(language, query, good, bad, bad_field)
                self.assertTrue(self.report_open())
                self.assertTrue(self.browser.execute_script(
                    "return document.getElementById('errorReport').matches(':modal')"))
                report = self.element("errorReport")
                self.assertEqual(report.aria_role, "dialog")
                self.assertEqual(report.accessible_name, "Ошибка ввода")
                caption = one_line(CAPTIONS[FIELD_CAPTIONS[bad_field]])
                self.assertIn(f"«{caption}»", report.text)
                if bad.strip():
                    self.assertIn(f"Введено: «{bad}»", report.text)
                else:
                    self.assertNotIn("Введено", report.text)
                buttons = report.find_elements(By.TAG_NAME, "button")
                self.assertEqual([b.text for b in buttons], ["Продолжить"])
                self.assertEqual(self.focused_id(), "continueButton")
                self.keys(close)
                self.assertFalse(self.report_open())
                # The dialog's close event, which returns the focus, comes
                # as a task of its own.
                self.wait_focus(bad_field)
                selection = self.browser.execute_script(
                    "const f = document.activeElement; return [f.selectionStart, f.selectionEnd, f.value.length]")
                self.assertEqual(selection, [0, len(bad), len(bad)])
                self.assertEqual(self.value("textBox4"), before)
                fields = [self.value(id) for id in TAB_ORDER[:3]]
                expected = list(good)
                expected[TAB_ORDER.index(bad_field)] = bad
                self.assertEqual(fields, expected)

    def test_report_quotes_a_short_escaped_line(self):
        # What a field holds, as the report quotes it: control and bidi
        # characters escaped so that the quote is one line and cannot
        # reorder the text around it; past 80 characters cut, with the
        # length. name, the field's text (built in the page), the quote
        rows = [
            # A text field drops line breaks itself; a tab it keeps.
            ("tab", "'1\\t2'", "«1\\x092»"),
            ("terminal_escape", "'\\x1B[2J\\x1B]0;title\\x07'", "«\\x1B[2J\\x1B]0;title\\x07»"),
            ("bidi_override", "'12\\u202E34'", "«12\\u202E34»"),
            ("c1_control_and_del", "'1\\u0085\\x7F'", "«1\\u0085\\x7F»"),
            ("eighty_characters_whole", "'я'.repeat(80)", "«" + "я" * 80 + "»"),
            ("eighty_one_characters_cut", "'я'.repeat(81)", "«" + "я" * 80 + "…» (всего символов: 81)"),
            ("astral_characters_count_once", "'\\u{1F600}'.repeat(90)", "«" + "\U0001F600" * 80 + "…» (всего символов: 90)"),
            ("ten_megabytes", "'5'.repeat(10000000) + 'x'", "«" + "5" * 80 + "…» (всего символов: 10000001)"),
        ]
        for name, text, quote in rows:
            with self.subTest(name):
                self.open("ru-RU")
                self.browser.execute_script(f"document.getElementById('textBox1').value = {text}")
                self.element("button1").click()
                self.assertTrue(self.report_open())
                detail = self.element("errorDetail").get_property("textContent")
                first, *rest = detail.split("\n")
                self.assertEqual(first, f"Введено: {quote}")
                self.assertEqual(len(rest), 1, detail[:300])
                self.keys(Keys.ENTER)

    def test_pasted_long_text_is_read_or_reported(self):
        # A paste far longer than any number: the module must neither run
        # out of memory nor fall silent. name, field, text (built in the
        # page), the C texts of the fields when it reads, else None
        rows = [
            ("overflowing_digits", "textBox1", "'1' + '0'.repeat(600000)", None),
            ("blank", "textBox2", "' '.repeat(600000)", None),
            ("underflowing_fraction", "textBox1", "'0.' + '0'.repeat(600000) + '1'", ("0", "0.005", "500")),
            ("long_zeros_after_the_point", "textBox3", "'500.' + '0'.repeat(600000)", ("1e8", "0.005", "500")),
        ]
        good = ("100000000", "0.005", "500")
        expected = desktop_results([row[3] for row in rows if row[3]], 15)
        for name, field, text, reads in rows:
            with self.subTest(name):
                self.open("en-US")
                self.type_fields(*good)
                self.browser.execute_script(f"document.getElementById(arguments[0]).value = {text}", field)
                self.element("button1").send_keys(Keys.ENTER)
                if reads:
                    self.assertFalse(self.report_open())
                    self.assertEqual(self.value("textBox4"), expected.pop(0))
                    continue
                self.assertTrue(self.report_open())
                caption = one_line(CAPTIONS[FIELD_CAPTIONS[field]])
                self.assertEqual(self.element("errorText").text, f"Не удалось прочитать поле «{caption}».")
                self.keys(Keys.ENTER)
                self.wait_focus(field)
                self.assertTrue(self.browser.execute_script(
                    f"const f = document.activeElement; return f.value === {text} && f.selectionEnd === f.value.length"))
                # The module still solves.
                self.element(field).clear()
                self.element(field).send_keys(good[TAB_ORDER.index(field)])
                self.element("button1").send_keys(Keys.ENTER)
                self.assertEqual(self.value("textBox4"), "500.000005")

    def test_first_bad_field_is_the_one_reported(self):
        self.open("en-US")
        self.element("textBox2").send_keys("x")
        self.element("button1").send_keys(Keys.ENTER)
        self.assertIn(one_line(CAPTIONS["label2"]), self.element("errorReport").text)
        self.keys(Keys.ENTER)
        self.wait_focus("textBox1")


class BitEqualityTest(PageCase):
    """The page's module and the desktop core agree to the last bit."""

    languages = ("en-US",)
    ROWS = 3000

    def rows(self):
        seed = int(os.environ.get("RODTHERM_SEED", "14"))
        rng = random.Random(seed)
        print(f"seed {seed}", file=sys.stderr)
        rows = []
        for _ in range(self.ROWS):
            kind = rng.random()
            q = 10 ** rng.uniform(0, 12)
            if kind < 0.1:
                q = -q
            R = 10 ** rng.uniform(-5, 0)
            Ts = rng.uniform(-1, 3000) if kind < 0.9 else rng.uniform(-1e6, 1e6)
            rows.append(tuple(repr(v) for v in (q, R, Ts)))
        # Texts that are hard to read exactly, as the surface temperature
        # with no heat: they reach the answer through the reading alone.
        hard = ["4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
                "2.2250738585072011e-308", "2.2250738585072012e-308", "1.7976931348623157e308",
                "0.1000000000000000055511151231257827021181583404541015625",
                "9007199254740993", "9007199254740993.0000000000000000000000001", "1" + "0" * 400 + "e-400",
                "0." + "0" * 330 + "1e330", "123456789012345678901234567890e-20", "7.00000000000000088817841970012523"]
        rows += [("0", "0", text) for text in hard] + [("0", "0", "-" + text) for text in hard]
        return rows + [("0", "0", "0"), ("1e8", "0.005", "500"), ("-0", "0", "-1.874"), ("1e308", "1e10", "0")]

    def page_results(self, rows, precision):
        return self.browser.execute_script(
            """const symbols = {decimal: ".", group: "", plus: "+", minus: "-", nan: "NaN", infinity: "Infinity",
                                primaryGrouping: 0, secondaryGrouping: 0, digits: ""};
               return arguments[0].map(([q, R, Ts]) => {
                   const answer = window.rodtherm.module.solve(q, R, Ts, symbols, arguments[1]);
                   return answer.field < 0 ? answer.text : "error " + answer.field + ": " + answer.message;
               });""", rows, precision)

    def test_page_answers_equal_desktop_answers(self):
        # 17 digits tell every double apart; fewer test the rounding of the
        # written digits, 15 being what the form shows.
        rows = self.rows()
        self.open("en-US")
        for precision in (17, 15, 1):
            with self.subTest(digits=precision):
                want = desktop_results(rows, precision)
                got = self.page_results(rows, precision)
                self.assertEqual(len(got), len(rows))
                differ = [(row, g, w) for row, g, w in zip(rows, got, want) if g != w]
                self.assertEqual(differ[:20], [], f"{len(differ)} of {len(rows)} rows differ")
                numbers = sum(1 for w in want if w not in ("NaN", "Infinity", "-Infinity"))
                print(f"{precision} digits: {len(rows)} rows equal, {numbers} of them numbers", file=sys.stderr)


    def test_batch_equals_the_solve_row_by_row(self):
        # The module's array function, for sweeps, against its own solve
        # of each row, written with 17 digits and read back; the same from
        # arrays of numbers, into an array given, and arrays of other
        # lengths or kinds refused.
        rows = self.rows()
        self.open("en-US")
        count, differ, mismatch = self.browser.execute_script(
            """const module = window.rodtherm.module;
               const symbols = {decimal: ".", group: "", plus: "+", minus: "-", nan: "NaN", infinity: "Infinity",
                                primaryGrouping: 0, secondaryGrouping: 0, digits: ""};
               const [q, R, Ts] = [0, 1, 2].map((k) => Float64Array.from(arguments[0], (row) => Number(row[k])));
               const batch = module.centerTemperatures(q, R, Ts);
               const text = (x) => (Object.is(x, -0) ? "-0" : String(x));
               const differ = [];
               for (let i = 0; i < q.length; ++i) {
                   const one = module.solve(text(q[i]), text(R[i]), text(Ts[i]), symbols, 17);
                   // The text of either zero is 0.
                   const same = Object.is(Number(one.text), batch[i]) || (one.text === "0" && batch[i] === 0);
                   if (one.field >= 0 || !same)
                       differ.push([text(q[i]), text(R[i]), text(Ts[i]), one.text, text(batch[i])]);
               }
               // From arrays of numbers, and many more rows: the rows six times
               // over, each the same answer.
               const tiled = (column) => Array.from({ length: 6 * column.length }, (_, i) => column[i % column.length]);
               const long = module.centerTemperatures(tiled(q), tiled(R), tiled(Ts));
               if (long.length !== 6 * q.length || !long.every((x, i) => Object.is(x, batch[i % q.length])))
                   differ.push("the rows six times over differ");
               // An array given to be filled gets the same numbers, and is the one returned.
               const out = new Float64Array(q.length).fill(12345);
               const filled = module.centerTemperatures(q, R, Ts, out);
               if (filled !== out || !batch.every((x, i) => Object.is(x, out[i])))
                   differ.push("out differs");
               const refused = (...args) => {
                   try {
                       module.centerTemperatures(...args);
                   } catch (error) {
                       return error.name;
                   }
                   return "";
               };
               const mismatch = [refused(q, R, Ts.subarray(1)), refused(q.subarray(1), R, Ts),
                                 refused(q, R, Ts, out.subarray(1)), refused(q, R, Ts, Array.from(out)),
                                 refused(q, R, Ts, new Float32Array(q.length))];
               return [batch.length, differ.slice(0, 20), mismatch];""", rows)
        self.assertEqual(count, len(rows))
        self.assertEqual(differ, [])
        self.assertEqual(mismatch, ["RangeError", "RangeError", "TypeError", "TypeError", "TypeError"])

class KernelTest(unittest.TestCase):
    """Each browser gets the module it can run, SIMD where it has WebAssembly
    SIMD, and either module's batch kernel gives the native scalar
    function's bits on every family of the native batch tests."""

    @classmethod
    def setUpClass(cls):
        cls.families, cls.native_counts = load_families(os.environ["RODTHERM_BATCH_ROWS"])
        cls.server = StaticServer(SITE)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def check_page(self, browser, one_file, simd, fetched):
        modules = {"rodtherm.wasm", "rodtherm-nosimd.wasm"}
        browser.get(pathlib.Path(SITE, "rodtherm.html").resolve().as_uri() if one_file else self.server.url())
        WebDriverWait(browser, 20).until(
            lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"),
            f"not ready: {browser.get_log('browser')}")
        self.assertEqual(browser.execute_script("return window.rodtherm.simd"), simd)
        names = {urllib.parse.urlparse(url).path.rsplit("/", 1)[-1] for url in browser.execute_script(
            "return performance.getEntriesByType('resource').map((e) => e.name)")}
        self.assertEqual(names & modules, {fetched} if fetched else set())
        results = browser.execute_script(KERNEL_RESULTS, self.families)
        self.assertEqual(sorted(results), sorted(self.families))
        for family, (count, differ, target, counts) in results.items():
            self.assertGreater(count, 0, family)
            self.assertEqual(differ, [], family)
            self.assertEqual(target, WASM128 if simd else 0, family)
            # The same arithmetic lane by lane as the native kernel under
            # SSE4 (no FMA) certifies the same rows; the scalar loop
            # certifies none itself.
            if not simd:
                self.assertEqual(counts, [0, 0, 0], family)
            elif family in self.native_counts:
                self.assertEqual(counts, self.native_counts[family], family)
        if simd:
            physical = results["Physical"]
            self.assertGreaterEqual(physical[3][0], 0.985 * physical[0])

    def test_each_browser_gets_its_module_and_the_native_bits(self):
        # case, V8's flags, the one-file page or the served site, whether
        # the browser has SIMD, the module it must fetch
        # (V8 runs WebAssembly SIMD on x86 only with SSE4.1.)
        cases = [
            ("simd_served", [], False, True, "rodtherm.wasm"),
            ("no_simd_served", ["--no-enable-sse4-1"], False, False, "rodtherm-nosimd.wasm"),
            ("simd_one_file", [], True, True, None),
            ("no_simd_one_file", ["--no-enable-sse4-1"], True, False, None),
        ]
        for name, flags, one_file, simd, fetched in cases:
            with self.subTest(name):
                browser = start_browser("en-US", flags)
                try:
                    self.check_page(browser, one_file, simd, fetched)
                finally:
                    quit_browser(browser)


class OfflineTest(unittest.TestCase):
    """Once loaded, the page needs no server and asks nothing of any other."""

    def setUp(self):
        self.server = StaticServer(SITE)
        self.browser = start_browser("ru-RU")
        self.addCleanup(quit_browser, self.browser)
        self.addCleanup(self.server.stop)

    def wait_ready(self):
        WebDriverWait(self.browser, 20).until(
            lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"))

    def wait_offline_cache(self):
        """Until the service worker has kept the files and serves the page."""
        WebDriverWait(self.browser, 20).until(
            lambda b: b.execute_script("return navigator.serviceWorker.controller !== null"))

    def solve(self, q, R, Ts):
        for id, text in zip(TAB_ORDER, (q, R, Ts)):
            self.browser.find_element(By.ID, id).send_keys(text)
        self.browser.find_element(By.ID, "button1").send_keys(Keys.ENTER)
        return self.browser.find_element(By.ID, "textBox4").get_property("value")

    def requested_urls(self):
        urls = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def leaving(self, urls):
        """The URLs that go over a network anywhere but to the server; the
        browser's own chrome:// pages and data: URLs never do."""
        network = [url for url in urls if urllib.parse.urlsplit(url).scheme in ("http", "https", "ws", "wss", "ftp")]
        return [url for url in network if not url.startswith(self.server.origin + "/")]

    def test_no_request_leaves_the_loopback_and_none_after_load(self):
        self.browser.get(self.server.url())
        self.wait_ready()
        self.wait_offline_cache()
        asked = len(self.server.requests)
        self.assertEqual(self.solve("100000000", "0,005", "500"), "500,000005")
        self.browser.find_element(By.ID, "textBox1").clear()
        self.browser.find_element(By.ID, "button1").send_keys(Keys.ENTER)
        self.browser.switch_to.active_element.send_keys(Keys.ENTER)
        self.assertEqual(self.server.requests[asked:], [])
        urls = self.requested_urls()
        self.assertIn(self.server.url(), urls)
        self.assertEqual(self.leaving(urls), [])
        entries = self.browser.execute_script(
            "return performance.getEntriesByType('resource').map((e) => e.name)")
        self.assertIn(self.server.url("rodtherm.wasm"), entries)
        self.assertEqual(self.leaving(entries), [])

    def test_works_offline_after_the_first_load(self):
        self.browser.get(self.server.url("?lang=en-US"))
        self.wait_ready()
        self.wait_offline_cache()
        self.server.stop()
        with self.assertRaises(urllib.error.URLError):
            urllib.request.urlopen(self.server.url(), timeout=2)
        self.browser.get(self.server.url("?lang=en-US"))
        self.wait_ready()
        self.assertEqual(self.solve("100000000", "0.005", "500"), "500.000005")
        # The table's worker and its module come from the offline copy too.
        self.browser.execute_script(
            """const transfer = new DataTransfer();
               transfer.items.add(new File(["1e8,0.005,500\\n"], "offline.csv"));
               document.getElementById("tableDrop").dispatchEvent(
                   new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));""")
        WebDriverWait(self.browser, 20).until(
            lambda b: b.find_element(By.ID, "tableSummary").text.startswith(("Готово", "Не удалось")))
        self.assertTrue(self.browser.find_element(By.ID, "tableSummary").text.startswith("Готово"),
                        self.browser.find_element(By.ID, "tableSummary").text)

    def test_a_new_build_replaces_the_kept_files(self):
        # A host that lets browsers cache for a day must not leave the old
        # files in the new build's offline cache.
        copy = tempfile.mkdtemp(prefix="rodtherm-rebuilt-")
        self.addCleanup(shutil.rmtree, copy, ignore_errors=True)
        site = os.path.join(copy, "site")
        shutil.copytree(SITE, site)
        server = StaticServer(site, max_age=86400)
        self.addCleanup(server.stop)
        self.browser.get(server.url())
        self.wait_ready()
        self.wait_offline_cache()
        with open(os.path.join(site, "page.js"), "a", encoding="utf-8") as page:
            page.write("// the next build\n")
        sw = os.path.join(site, "sw.js")
        with open(sw, encoding="utf-8") as file:
            text = file.read()
        with open(sw, "w", encoding="utf-8") as file:
            file.write(re.sub(r'PREFIX \+ "[0-9a-f]+"', 'PREFIX + "next"', text, count=1))
        kept = self.browser.execute_async_script(
            """const done = arguments[0];
               navigator.serviceWorker.getRegistration()
                   .then((registration) => registration.update())
                   .then(async () => {
                       for (;;) {
                           const keys = await caches.keys();
                           const next = keys.find((key) => key.endsWith(" next"));
                           if (next && keys.length === 1) {
                               const cache = await caches.open(next);
                               return (await cache.match("page.js")).text();
                           }
                           await new Promise((wake) => setTimeout(wake, 50));
                       }
                   })
                   .then(done, (error) => done("failed: " + error));""")
        self.assertTrue(kept.endswith("// the next build\n"), kept[-200:])

    def test_two_copies_on_one_origin_keep_their_own_offline_files(self):
        # Two builds served from two folders of one host: opening the second
        # must not delete the first one's offline copy.
        copy = tempfile.mkdtemp(prefix="rodtherm-second-")
        self.addCleanup(shutil.rmtree, copy, ignore_errors=True)
        second = os.path.join(copy, "site")
        shutil.copytree(SITE, second)
        sw = os.path.join(second, "sw.js")
        with open(sw, encoding="utf-8") as file:
            text = file.read()
        with open(sw, "w", encoding="utf-8") as file:
            file.write(re.sub(r'PREFIX \+ "[0-9a-f]+"', 'PREFIX + "second"', text, count=1))
        server = StaticServer(SITE, more_sites={"/b/": second})
        self.addCleanup(server.stop)
        for prefix in (server.PREFIX, "/b/"):
            self.browser.get(server.url(prefix=prefix))
            self.wait_ready()
            self.wait_offline_cache()
        keys = self.browser.execute_script("return caches.keys()")
        self.assertEqual(len(keys), 2, keys)
        server.stop()
        for prefix, mark in ((server.PREFIX, ","), ("/b/", ".")):
            with self.subTest(prefix):
                query = "?lang=ru-RU" if mark == "," else "?lang=en-US"
                self.browser.get(server.url(query, prefix=prefix))
                self.wait_ready()
                self.assertEqual(self.solve("100000000", f"0{mark}005", "500"), f"500{mark}000005")

    def test_installable(self):
        # Chromium's own check: a manifest with an icon, served with a
        # service worker, offers to install the page as an app.
        self.browser.get(self.server.url())
        self.wait_ready()
        self.wait_offline_cache()
        manifest = self.browser.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(manifest.get("errors"), [])
        self.assertEqual(manifest["url"], self.server.url("manifest.webmanifest"))
        self.assertEqual(self.browser.execute_cdp_cmd("Page.getInstallabilityErrors", {}),
                         {"installabilityErrors": []})


class OneFileTest(unittest.TestCase):
    """rodtherm.html opened from file://: the whole page in one file, asking
    for nothing."""

    PAGE = os.path.join(SITE, "rodtherm.html")

    def requests_after(self, browser, url):
        """Every request from the page's own navigation on."""
        urls = []
        for entry in browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        self.assertIn(url, urls)
        return urls[urls.index(url):]

    def test_solves_from_file_with_no_request(self):
        url = pathlib.Path(self.PAGE).resolve().as_uri()
        for language, typed, mark in (("ru-RU", "0,005", ","), ("en-US", "0.005", ".")):
            with self.subTest(language):
                browser = start_browser(language)
                self.addCleanup(quit_browser, browser)
                browser.get(url)
                WebDriverWait(browser, 20).until(
                    lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"),
                    f"not ready: {browser.get_log('browser')}")
                for id, text in zip(TAB_ORDER, ("100000000", typed, "500")):
                    browser.find_element(By.ID, id).send_keys(text)
                browser.find_element(By.ID, "button1").send_keys(Keys.ENTER)
                self.assertEqual(browser.find_element(By.ID, "textBox4").get_property("value"),
                                 f"500{mark}000005")
                self.assertEqual(self.requests_after(browser, url), [url])
                self.assertEqual(browser.execute_script(
                    "return performance.getEntriesByType('resource').map((e) => e.name)"), [])
                self.assertEqual([entry for entry in browser.get_log("browser") if entry["level"] != "INFO"], [])


class LoadFailureTest(unittest.TestCase):
    """What does not load is said on the page, in Russian, with what to do,
    and the button stays disabled."""

    @classmethod
    def setUpClass(cls):
        cls.browser = start_browser("ru-RU")

    @classmethod
    def tearDownClass(cls):
        quit_browser(cls.browser)

    def broken_copy(self, damage):
        folder = tempfile.mkdtemp(prefix="rodtherm-broken-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        site = os.path.join(folder, "site")
        shutil.copytree(SITE, site)
        damage(site)
        return site

    def served(self, site):
        server = StaticServer(site)
        self.addCleanup(server.stop)
        return server.url()

    def said(self, url, blocked=()):
        self.browser.execute_cdp_cmd("Network.enable", {})
        self.browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": list(blocked)})
        self.addCleanup(self.browser.execute_cdp_cmd, "Network.setBlockedURLs", {"urls": []})
        self.browser.get(url)
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 20).until(lambda b: status.text != "")
        self.assertFalse(self.browser.find_element(By.ID, "button1").is_enabled())
        self.assertFalse(self.browser.execute_script("return 'ready' in document.documentElement.dataset"))
        return status.text

    @staticmethod
    def replace(site, name, data):
        with open(os.path.join(site, name), "wb") as file:
            file.write(data)

    def test_each_failure_says_what_to_do(self):
        def corrupt_wasm(site):
            with open(os.path.join(site, "rodtherm.wasm"), "rb") as file:
                data = bytearray(file.read())
            data[len(data) // 2:] = b"\xff" * (len(data) - len(data) // 2)
            self.replace(site, "rodtherm.wasm", bytes(data))

        def corrupt_inline_module(site):
            path = os.path.join(site, "rodtherm.html")
            with open(path, encoding="utf-8") as file:
                text = file.read()
            start = text.index('type="application/octet-stream">') + 200
            self.replace(site, "rodtherm.html", (text[:start] + "A" * 400 + text[start + 400:]).encode("utf-8"))

        # name, the copy's damage, its page, URLs blocked, words the message must hold
        rows = [
            ("glue_blocked", None, "", ["*/rodtherm.js"], ["rodtherm.js", "обновите", "rodtherm.html"]),
            ("module_missing", lambda site: os.remove(os.path.join(site, "rodtherm.wasm")), "", [],
             ["rodtherm.wasm", "404", "обновите"]),
            ("module_corrupt", corrupt_wasm, "", [], ["повреждён", "заново"]),
            ("module_from_another_build", lambda site: self.replace(
                site, "rodtherm.wasm", b"\0asm\1\0\0\0"), "", [], ["не подходит", "одной сборки"]),
            ("one_file_module_corrupt", corrupt_inline_module, "rodtherm.html", [], ["повреждён", "rodtherm.html"]),
            ("site_opened_from_file", None, "file:index.html", [], ["file://", "rodtherm.html", "сервер"]),
        ]
        for name, damage, page, blocked, words in rows:
            with self.subTest(name):
                site = self.broken_copy(damage) if damage else SITE
                if page.startswith("file:"):
                    url = pathlib.Path(site, page[len("file:"):]).resolve().as_uri()
                elif page.endswith(".html"):
                    url = pathlib.Path(site, page).resolve().as_uri()
                else:
                    url = self.served(site)
                text = self.said(url, blocked)
                for word in words:
                    self.assertIn(word.lower(), text.lower())

    def test_a_page_script_that_does_not_load_is_said(self):
        self.said(self.served(SITE), ["*/page.js"])
        self.assertIn("page.js", self.browser.find_element(By.ID, "status").text)


def comparable(shown, reports, language):
    """The page's reports and rodtherm-cli's, for comparing: under ru-RU
    the page says them in Russian, so that what is compared is the line
    each names, and that the page's are not in English."""
    if not language.startswith("ru"):
        return shown, reports
    lines = []
    for line in shown:
        match = re.match(r"строка (\d+): (.*)", line)
        english = match and re.search(r"\b(is|not|expected|found|longer)\b", match[2])
        lines.append(match[1] if match and not english else line)
    return lines, [re.match(r"line (\d+): ", line)[1] if line.startswith("line ") else line for line in reports]


def header_cases():
    """The cases of tests/table/header_cases.tsv: name, arguments, input
    bytes, exit status (the output is the command's, checked there)."""
    def unescaped(text):
        return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t", "s": " "}.get(m[1], m[1]), text)

    path = pathlib.Path(__file__).resolve().parent.parent / "table" / "header_cases.tsv"
    cases = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        name, args, given, _, _, status = line.split("\t")
        cases.append({"name": name, "args": [unescaped(a) for a in args.split(" ")],
                      "input": unescaped(given).encode("utf-8"), "status": int(status)})
    return cases


def table_rows(count, seed, decimal, delimiter):
    """A spreadsheet's table of count rows as bytes: a byte-order mark, a
    header, CRLF line ends, quoted fields, blank lines, comments and bad
    rows among random good ones, in the given decimal mark and delimiter."""
    rng = random.Random(seed)
    d = delimiter

    def number(value):
        return repr(value).replace(".", decimal)

    lines = ["q" + d + "R" + d + "Ts"]
    rows = count
    for i in range(count):
        kind = rng.random()
        q, R, Ts = 10 ** rng.uniform(0, 11), 10 ** rng.uniform(-5, -1), rng.uniform(-100, 2500)
        if kind < 0.01:
            lines.append(rng.choice(["x" + d + "1" + d + "2", number(q) + d + number(R), "",
                                     number(q) + d + "\"\"" + d + number(Ts), "# a comment",
                                     "1e999" + d + "1" + d + "1", d + d,
                                     number(q) + d + number(R) + d + number(Ts) + d + "extra"]))
            rows -= lines[-1] in ("", d + d) or lines[-1].startswith("#")
        elif kind < 0.03:
            lines.append(f'"{number(q)}"{d} "{number(R)}" {d}"{number(Ts)}"')
        elif kind < 0.035:
            lines.append(f'"{number(q)}\r\n"{d}{number(R)}{d}{number(Ts)}')
        elif kind < 0.04:
            lines.append(f"{-q:.6e}".replace(".", decimal) + d + number(R) + d + number(Ts))
        else:
            lines.append(number(q) + d + number(R) + d + number(Ts))
    # The last row has no line end. The data rows: all but the header, the
    # blank lines, the rows of empty cells and the comments.
    return b"\xef\xbb\xbf" + "\r\n".join(lines).encode("utf-8"), rows


def renderers(browser):
    """The pids of the browser's renderer processes, where the page and its
    workers run."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as file:
                    parent = int(file.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    pids = []
    todo = [browser.service.process.pid]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if b"--type=renderer" in file.read():
                    pids.append(pid)
        except OSError:
            pass
    return pids


def peak_memory_mib(pids):
    peak = 0
    for pid in pids:
        with open(f"/proc/{pid}/status", encoding="ascii") as file:
            for line in file:
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]) / 1024)
    return peak


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


class TableTest(unittest.TestCase):
    """«Таблица»: a CSV file back with T0, as rodtherm-cli --csv writes it,
    computed in a worker of the page and offered as a download."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rodtherm-table-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def start(self, language, one_file):
        browser = start_browser(language)
        self.addCleanup(quit_browser, browser)
        self.downloads = tempfile.mkdtemp(prefix="downloads-", dir=self.folder)
        browser.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads})
        if one_file:
            browser.get(pathlib.Path(SITE, "rodtherm.html").resolve().as_uri())
        else:
            server = StaticServer(SITE)
            self.addCleanup(server.stop)
            browser.get(server.url())
        WebDriverWait(browser, 20).until(
            lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"))
        return browser

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def cli(self, path, *options):
        with open(path, "rb") as table:
            run = subprocess.run([CLI, "--csv", *options], stdin=table, capture_output=True, check=False)
        self.assertIn(run.returncode, (0, 1), run.stderr[-500:])
        return run.stdout, run.stderr.decode("utf-8").splitlines()

    def solve(self, browser, path, timeout=120):
        browser.find_element(By.ID, "tableFile").send_keys(path)
        WebDriverWait(browser, timeout).until(
            lambda b: b.find_element(By.ID, "tableResult").is_displayed()
            or b.find_element(By.ID, "tableSummary").text.startswith("Не удалось"))
        self.assertTrue(browser.find_element(By.ID, "tableResult").is_displayed(),
                        browser.find_element(By.ID, "tableSummary").text)
        return browser.execute_script("return window.rodtherm.lastTable")

    def downloaded(self, browser, name):
        link = browser.find_element(By.ID, "tableDownload")
        self.assertEqual(link.get_attribute("download"), name)
        link.click()
        path = os.path.join(self.downloads, name)
        WebDriverWait(browser, 60).until(lambda b: os.path.exists(path) and not any(
            f.endswith(".crdownload") for f in os.listdir(self.downloads)))
        with open(path, "rb") as file:
            return file.read()

    def test_a_large_table_comes_back_as_the_cli_writes_it(self):
        # language, the page (one file from file:// or served), decimal
        # mark, delimiter, the options of rodtherm-cli that must agree
        rows = [
            ("ru-RU", True, ",", ";", [["--locale", "ru_RU"]]),
            ("en-US", False, ".", ",", [[], ["--locale", "en_US"]]),
        ]
        for language, one_file, decimal, delimiter, options in rows:
            with self.subTest(language):
                data, data_rows = table_rows(200000, 19, decimal, delimiter)
                path = self.write("cases.csv", data)
                browser = self.start(language, one_file)
                before = peak_memory_mib(renderers(browser))
                table = self.solve(browser, path)
                peak = peak_memory_mib(renderers(browser))
                got = self.downloaded(browser, "cases-T0.csv")
                # Nothing left the machine: no request but for the page's own files.
                for entry in browser.get_log("performance"):
                    message = json.loads(entry["message"])["message"]
                    if message["method"] == "Network.requestWillBeSent":
                        url = message["params"]["request"]["url"]
                        self.assertTrue(url.startswith(("blob:", "file:", "http://127.0.0.1:", "chrome:", "data:")),
                                        url)
                for option in options:
                    want, reports = self.cli(path, *option)
                    self.assertEqual(len(got), len(want), option)
                    if got != want:
                        at = next(i for i, (a, b) in enumerate(zip(got, want)) if a != b)
                        self.fail(f"differs from rodtherm-cli {option} at byte {at}: {got[at - 80:at + 80]!r}")
                self.assertEqual(table["badRows"], len(reports))
                self.assertGreater(table["badRows"], 1000)
                self.assertEqual(table["rows"], data_rows)
                summary = browser.find_element(By.ID, "tableSummary").get_property("textContent")
                self.assertIn(browser.execute_script("return new Intl.NumberFormat(arguments[0]).format("
                                                     "arguments[1])", language, table["rows"]), summary)
                shown = browser.find_element(By.ID, "tableReports").text.splitlines()
                self.assertEqual(*comparable(shown[1:3], reports[:2], language))
                print(f"{language}: {table['rows']} rows ({len(got)} bytes), {table['badRows']} bad, "
                      f"{table['milliseconds'] / 1000:.2f} s; tab peak memory {peak:.0f} MiB ({before:.0f} MiB before)",
                      file=sys.stderr)

    def test_a_dropped_file_and_its_name(self):
        # name, bytes, result name
        rows = [
            ("plain.csv", b"1e8,0.005,500\n", "plain-T0.csv"),
            ("no extension", b"q,R,Ts\n1e8,0.005,500", "no extension-T0.csv"),
            ("two.dots.txt", b"\r\n# only a comment\r\n", "two.dots-T0.txt"),
            ("empty.csv", b"", "empty-T0.csv"),
            ("bad.csv", b"1,2\n\x1b]0;title\x07,1,1\n", "bad-T0.csv"),
        ]
        browser = self.start("en-US", True)
        for name, data, result in rows:
            with self.subTest(name):
                browser.execute_script(
                    """const file = new File([Uint8Array.from(arguments[0])], arguments[1]);
                       const transfer = new DataTransfer();
                       transfer.items.add(file);
                       document.getElementById("tableDrop").dispatchEvent(
                           new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));""",
                    list(data), name)
                WebDriverWait(browser, 20).until(lambda b: b.find_element(By.ID, "tableResult").is_displayed())
                want, reports = self.cli(self.write(name, data))
                self.assertEqual(self.downloaded(browser, result), want)
                shown = browser.find_element(By.ID, "tableReports")
                self.assertEqual(shown.text.splitlines()[1:] if reports else [], reports)

    def test_the_header_cases_come_back_as_the_cli_writes_them(self):
        # The cases the command and the stream are held to, where the page
        # can be asked the same: no option but the culture, which the page
        # takes from the browser's language, the delimiter, which it offers
        # to choose, and the precision, the page's own 15 digits for both.
        languages = {(): "en-US", ("--locale", "ru_RU"): "ru-RU", ("--locale", "de_DE"): "de-DE"}
        choices = {"tab": "\t", ",": ",", ";": ";", "|": "|"}
        cases = {}
        for case in header_cases():
            args, delimiter = case["args"], ""
            if "--precision" in args:
                at = args.index("--precision")
                args = args[:at] + args[at + 2:]
            if "--delimiter" in args:
                at = args.index("--delimiter")
                delimiter = choices.get(args[at + 1])
            options = tuple(a for i, a in enumerate(args)
                            if a != "--csv" and "--delimiter" not in args[max(i - 1, 0):i + 1])
            if options in languages and delimiter is not None:
                cases.setdefault(languages[options], []).append(dict(case, args=args, delimiter=delimiter))
        self.assertGreaterEqual(sum(len(c) for c in cases.values()), 60)
        for language, rows in cases.items():
            browser = self.start(language, True)
            for case in rows:
                with self.subTest(case["name"], language=language):
                    name = case["name"] + ".csv"
                    browser.execute_script("document.getElementById('tableDelimiter').value = arguments[0]",
                                           case["delimiter"])
                    browser.execute_script(
                        """const file = new File([Uint8Array.from(arguments[0])], arguments[1]);
                           const transfer = new DataTransfer();
                           transfer.items.add(file);
                           document.getElementById("tableDrop").dispatchEvent(
                               new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));""",
                        list(case["input"]), name)
                    WebDriverWait(browser, 20).until(
                        lambda b: b.find_element(By.ID, "tableResult").is_displayed()
                        or b.find_element(By.ID, "tableSummary").text.startswith("Не удалось"))
                    with open(self.write(name, case["input"]), "rb") as table:
                        cli = subprocess.run([CLI, *case["args"]], stdin=table, capture_output=True, check=False)
                    self.assertEqual(cli.returncode, case["status"], cli.stderr)
                    summary = browser.find_element(By.ID, "tableSummary").text
                    if cli.returncode == 2:
                        why = cli.stderr.decode("utf-8").split(" is not read: ", 1)[1].strip()
                        self.assertTrue(summary.startswith("Не удалось"), summary)
                        self.assertIn(why, summary)
                        continue
                    self.assertEqual(self.downloaded(browser, case["name"] + "-T0.csv"), cli.stdout)
                    shown = browser.find_element(By.ID, "tableReports")
                    reports = cli.stderr.decode("utf-8").splitlines()
                    self.assertEqual(*comparable(shown.text.splitlines()[1:] if reports else [], reports, language))

    def test_the_rise_comes_back_as_the_cli_writes_it(self):
        # With «dT» ticked the page writes what rodtherm-cli --csv --rise
        # does (the rise itself, which tests/cli holds to MPFR); unticked,
        # what it writes without.
        # name, bytes, ticked
        files = [
            ("header", b"q,R,Ts\n1000,0.005,500\n1e8,0.005,500\n1000,0.005,-100\nx,1,1\n", True),
            ("rows", b"1e-3,0.1,20\r\n1e-300,1e-5,500\r\n-1e12,0.005,0\r\n", True),
            ("units", b"q [kW/m3],R [mm],Ts [K]\n1,5,773.15\n", True),
            ("radius", b"q,R,Ts,r\n1000,0.005,500,0.001\n", True),
            ("filled", b"q,R,Ts,T0\n1000,0.005,500,\n1000,0.005,500,7\n", True),
            ("solves-Ts", b"q,R,T0\n1000,0.005,500\n", True),
            ("unticked", b"q,R,Ts\n1000,0.005,500\n", False),
        ]
        for language, options in (("en-US", []), ("ru-RU", ["--locale", "ru_RU"])):
            browser = self.start(language, True)
            for name, data, ticked in files:
                with self.subTest(name, language=language):
                    if language == "ru-RU":
                        data = data.replace(b",", b";").replace(b".", b",")
                    rise = browser.find_element(By.ID, "tableRise")
                    if rise.is_selected() != ticked:
                        rise.click()
                    browser.execute_script(
                        """const file = new File([Uint8Array.from(arguments[0])], arguments[1]);
                           const transfer = new DataTransfer();
                           transfer.items.add(file);
                           document.getElementById("tableDrop").dispatchEvent(
                               new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));""",
                        list(data), name + ".csv")
                    WebDriverWait(browser, 20).until(
                        lambda b: b.find_element(By.ID, "tableResult").is_displayed()
                        or b.find_element(By.ID, "tableSummary").text.startswith("Не удалось"))
                    args = [CLI, "--csv", *options, *(["--rise"] if ticked else [])]
                    with open(self.write(name + ".csv", data), "rb") as table:
                        cli = subprocess.run(args, stdin=table, capture_output=True, check=False)
                    summary = browser.find_element(By.ID, "tableSummary").text
                    if cli.returncode == 2:
                        why = cli.stderr.decode("utf-8").split(" is not read: ", 1)[1].strip()
                        self.assertIn("dT", why)
                        self.assertTrue(summary.startswith("Не удалось"), summary)
                        # Under ru-RU in Russian, naming the same column.
                        self.assertIn(why if language == "en-US" else "столбец dT", summary)
                        continue
                    got = self.downloaded(browser, name + "-T0.csv")
                    self.assertEqual(got, cli.stdout)
                    self.assertEqual(b"dT" in got.splitlines()[0] if name != "rows" else ticked, ticked)
                    reports = cli.stderr.decode("utf-8").splitlines()
                    shown = browser.find_element(By.ID, "tableReports")
                    self.assertEqual(*comparable(shown.text.splitlines()[1:] if reports else [], reports, language))

    def test_a_line_over_a_mebibyte(self):
        # A paste gone wrong: one line longer than rodtherm-cli reads whole,
        # among good rows, read in the pieces the worker hands on.
        data = b"q,R,Ts\n1e8,0.005,500\n" + b"1" * (3 << 20) + b",1,1\r\n2e8,0.005,500\n"
        path = self.write("long.csv", data)
        browser = self.start("en-US", False)
        table = self.solve(browser, path)
        want, reports = self.cli(path)
        self.assertEqual(self.downloaded(browser, "long-T0.csv"), want)
        self.assertEqual((table["rows"], table["badRows"]), (3, len(reports)))
        self.assertEqual(browser.find_element(By.ID, "tableReports").text.splitlines()[1:], reports)

    def test_cancel_ends_the_worker_and_the_next_file_is_solved_alone(self):
        # Four million rows: far more than the first worker solves before
        # its fifth report, however fast the machine.
        head, body = table_rows(1000000, 23, ".", ",")[0].split(b"\r\n", 1)
        large = self.write("large.csv", head)
        with open(large, "ab") as file:
            for _ in range(4):
                file.write(b"\r\n" + body)
        del body
        second = self.write("second.csv", table_rows(200000, 29, ".", ",")[0])
        browser = self.start("en-US", False)
        pids = renderers(browser)
        # Every message each of the page's workers delivers and every
        # terminate(), in order, whatever the page does with them.
        browser.execute_script("""
            const log = window.workerLog = [];
            const Plain = window.Worker;
            window.Worker = function (...args) {
                const worker = new Plain(...args);
                const index = log.filter(([, type]) => type === "started").length;
                log.push([index, "started", null]);
                worker.addEventListener("message", ({ data }) => log.push([index, data.type, data.done ?? null]));
                const terminate = worker.terminate.bind(worker);
                worker.terminate = () => {
                    log.push([index, "terminated", null]);
                    terminate();
                };
                return worker;
            };""")

        def log():
            return browser.execute_script("return window.workerLog")

        def reports(entries, index):
            return [done for i, kind, done in entries if i == index and kind == "progress"]

        browser.find_element(By.ID, "tableFile").send_keys(large)
        progress = browser.find_element(By.ID, "tableProgress")
        # The first worker's own reports, at least 100 ms apart, mark its
        # computing: the tab's CPU from its second report to its fifth.
        WebDriverWait(browser, 60, poll_frequency=0.005).until(lambda b: len(reports(log(), 0)) >= 2)
        busy, began = cpu_seconds(pids), time.monotonic()
        WebDriverWait(browser, 60, poll_frequency=0.005).until(lambda b: len(reports(log(), 0)) >= 5)
        busy, window = cpu_seconds(pids) - busy, time.monotonic() - began
        browser.find_element(By.ID, "tableCancel").click()
        self.assertEqual(browser.find_element(By.ID, "tableSummary").text, "Отменено.")
        stopped_at = float(progress.get_property("value"))
        self.assertLess(stopped_at, 0.9)
        self.assertFalse(browser.find_element(By.ID, "tableResult").is_displayed())
        self.assertFalse(browser.find_element(By.ID, "tableWork").is_displayed())
        self.assertTrue(browser.find_element(By.ID, "tableFile").is_enabled())
        cancelled = log()
        self.assertEqual(cancelled[-1], [0, "terminated", None], "Cancel did not end the worker")
        first = reports(cancelled, 0)
        self.assertEqual(first, sorted(first))

        # The next file: its own worker, its own result, and not one word
        # from the first worker while the second solves 200000 rows.
        table = self.solve(browser, second)
        want, _ = self.cli(second)
        self.assertEqual(self.downloaded(browser, "second-T0.csv"), want)
        self.assertEqual(table["name"], "second-T0.csv")
        self.assertEqual(browser.find_element(By.ID, "tableSummary").text.split(":")[0], "Готово")
        entries = log()
        after = entries[len(cancelled):]
        self.assertEqual([e for e in after if e[0] == 0], [], "the first worker went on after Cancel")
        self.assertEqual(after[0], [1, "started", None])
        self.assertEqual([kind for _, kind, _ in after if kind != "progress"], ["started", "done", "terminated"])
        self.assertTrue(all(done <= os.path.getsize(second) for done in reports(after, 1)))
        self.assertEqual(float(progress.get_property("value")), reports(after, 1)[-1] / os.path.getsize(second)
                         if reports(after, 1) else 0.0)

        # No worker is left: from here the tab idles. A worker that ignored
        # terminate() (one that never returns to its event loop) would still
        # compute, so the tab's CPU over as long as those reports took
        # stays below half of what it was then.
        idle = cpu_seconds(pids)
        time.sleep(window)
        idle = cpu_seconds(pids) - idle
        self.assertLess(idle, busy / 2, "still computing after Cancel")
        print(f"cancelled at {stopped_at:.0%}; tab CPU {busy:.2f} s over {window:.2f} s before, "
              f"{idle:.2f} s over as long once both files were done", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
