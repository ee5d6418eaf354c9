#!/usr/bin/env python3
"""Writes the page as one self-contained file, rodtherm.html, from the built
site: style, scripts, the two modules (base64) and the icon inlined, so that it
opens by double-click from file:// with no server and asks for nothing.

    one_file.py SITE OUTPUT
"""

import base64
import hashlib
import re
import sys


def read(path, mode="r"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as file:
        return file.read()


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"


def replace_once(page, old, new):
    if page.count(old) != 1:
        sys.exit(f"one_file.py: expected one {old!r} in index.html")
    return page.replace(old, new)


def script_text(text, name):
    # Inside a script element these would end it or change how it parses.
    for bad in ("</script", "<script", "<!--"):
        if bad in text.lower():
            sys.exit(f"one_file.py: {name} holds {bad!r} and cannot be inlined")
    return text


def main(site, output):
    page = read(f"{site}/index.html")
    style = read(f"{site}/style.css")
    glue = script_text(read(f"{site}/rodtherm.js"), "rodtherm.js")
    page_js = script_text(read(f"{site}/page.js"), "page.js")
    worker = script_text(read(f"{site}/table_worker.js"), "table_worker.js")
    wasm = base64.b64encode(read(f"{site}/rodtherm.wasm", "rb")).decode("ascii")
    wasm_nosimd = base64.b64encode(read(f"{site}/rodtherm-nosimd.wasm", "rb")).decode("ascii")
    icon = base64.b64encode(read(f"{site}/icon.svg", "rb")).decode("ascii")

    # Nothing may be fetched: no source but the page's own inline parts, and
    # the worker from a blob of that text.
    policy = ("default-src 'none'; "
              f"script-src {digest(glue)} {digest(page_js)} 'wasm-unsafe-eval'; "
              f"style-src {digest(style)}; img-src data:; worker-src blob:; "
              "form-action 'none'; base-uri 'none'")
    page = re.sub(r'<meta http-equiv="Content-Security-Policy" content="[^"]*">',
                  f'<meta http-equiv="Content-Security-Policy" content="{policy}">', page, count=1)
    page = replace_once(page, '<link rel="icon" href="icon.svg" type="image/svg+xml">',
                        f'<link rel="icon" href="data:image/svg+xml;base64,{icon}" type="image/svg+xml">')
    # Only a served page can be installed; a file has nothing to offer here.
    page = replace_once(page, '<link rel="manifest" href="manifest.webmanifest">\n', "")
    page = replace_once(page, '<link rel="stylesheet" href="style.css">', f"<style>{style}</style>")
    page = replace_once(page, '<script src="rodtherm.js" defer></script>\n', "")
    page = replace_once(page, '<script src="page.js" defer></script>\n', "")
    page = re.sub(r'<p id="oneFile">.*?</p>\n', "", page, count=1, flags=re.S)
    scripts = (f'<script id="rodtherm-glue">{glue}</script>\n'
               f'<script id="rodtherm-wasm" type="application/octet-stream">{wasm}</script>\n'
               f'<script id="rodtherm-wasm-nosimd" type="application/octet-stream">{wasm_nosimd}</script>\n'
               f'<script id="rodtherm-worker" type="text/plain">{worker}</script>\n'
               f'<script id="rodtherm-page">{page_js}</script>\n')
    page = replace_once(page, "</body>", scripts + "</body>")
    with open(output, "w", encoding="utf-8", newline="\n") as file:
        file.write(page)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: one_file.py SITE OUTPUT")
    main(sys.argv[1], sys.argv[2])
