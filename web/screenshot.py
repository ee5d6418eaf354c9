#!/usr/bin/env python3
"""Remakes the README's picture of the page: the window's example solved
under ru-RU in headless Chromium.

    python3 web/screenshot.py build/web/site docs/page.png
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

from browser import StaticServer, quit_browser, start_browser  # noqa: E402


def main(site, picture):
    server = StaticServer(site)
    browser = start_browser("ru-RU")
    try:
        browser.get(server.url())
        WebDriverWait(browser, 20).until(
            lambda b: b.execute_script("return 'ready' in document.documentElement.dataset"))
        browser.switch_to.active_element.send_keys("100000000", Keys.TAB, "0,005", Keys.TAB, "500", Keys.TAB,
                                                   Keys.ENTER)
        browser.find_element(By.ID, "textBox1").send_keys(Keys.END)
        browser.find_element(By.ID, "MyForm").screenshot(picture)
    finally:
        quit_browser(browser)
        server.stop()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: screenshot.py SITE PICTURE")
    main(sys.argv[1], sys.argv[2])
