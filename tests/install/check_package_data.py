"""check_package_data.py SOURCE_DIR BUILD_DIR

What the packages say about themselves matches what they hold:
- each install component's AppStream metainfo provides only programs that
  the same component installs, and every program it installs is provided
  by a metainfo of that component;
- data/copyright is machine-readable (DEP-5): a header, Files paragraphs
  with Copyright and License, a text for every licence named;
- every third-party work whose code is compiled into a built program or
  module (found by its symbols or strings) has a Files paragraph whose
  Comment names that program's package.
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

source, build = (pathlib.Path(p) for p in sys.argv[1:3])
failures = []

# Install component, its package, and its built program or module.
COMPONENTS = {
    "cli": ("rodtherm-cli", [build / "src" / "rodtherm-cli"]),
    "window": ("rodtherm", [build / "src" / "rodtherm"]),
    "python": ("python3-rodtherm", sorted((build / "src" / "python" / "rodtherm").glob("_rodtherm*.so"))),
}

# A third-party work, and how its code shows in a binary: demangled symbols
# of its namespace, or the strings its headers compile in.
WORKS = {
    "CLI11": ("/usr/include/CLI/*", re.compile(r"\bCLI::"), None),
    # Highway's per-target namespaces, or its dispatch in libhwy.
    "Highway": ("/usr/include/hwy/*", re.compile(r"\bhwy::|::N_(SSE2|SSSE3|SSE4|AVX2|AVX3\w*|EMU128|SCALAR)::"), None),
    "NumPy": ("/usr/lib/python3/dist-packages/numpy/core/include/numpy/*", None, b"_ARRAY_API"),
}


def installed(component):
    with tempfile.TemporaryDirectory() as root:
        subprocess.run([os.environ.get("CMAKE", "cmake"), "--install", str(build), "--prefix", "/usr",
                        "--component", component], check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, "DESTDIR": root})
        files = {}
        for path in pathlib.Path(root).rglob("*"):
            if path.is_file():
                files[str(path.relative_to(root))] = path.read_bytes() if path.suffix == ".xml" else None
        return files


for component, (package, binaries) in COMPONENTS.items():
    if not all(b.is_file() for b in binaries) or not binaries:
        continue
    files = installed(component)
    programs = {pathlib.PurePath(f).name for f in files if f.startswith("usr/bin/")}
    provided = set()
    for name, data in files.items():
        if name.startswith("usr/share/metainfo/"):
            root = ET.fromstring(data)
            provided |= {b.text for b in root.iter("binary")}
    if provided - programs:
        failures.append(f"{package}: metainfo provides {sorted(provided - programs)}, which it does not install")
    if programs - provided:
        failures.append(f"{package}: installs {sorted(programs - provided)}, which no metainfo of it provides")

# DEP-5: paragraphs separated by blank lines, continuation lines indented.
text = (source / "data" / "copyright").read_text(encoding="utf-8")
paragraphs = []
for block in re.split(r"\n\s*\n", text.strip("\n")):
    fields, key = {}, None
    for line in block.splitlines():
        if line != line.rstrip():
            failures.append(f"copyright: trailing white space in {line!r}")
        if line.startswith((" ", "\t")):
            if key is None:
                failures.append(f"copyright: continuation line before any field: {line!r}")
            else:
                fields[key] += "\n" + line.strip()
        else:
            key, _, value = line.partition(":")
            if not _ or not re.fullmatch(r"[A-Za-z][A-Za-z0-9-]*", key):
                failures.append(f"copyright: not a field: {line!r}")
            fields[key] = value.strip()
    paragraphs.append(fields)

if not paragraphs or not paragraphs[0].get("Format", "").startswith(
        "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0"):
    failures.append("copyright: the first paragraph is not a DEP-5 header")
files_paragraphs = [p for p in paragraphs[1:] if "Files" in p]
texts = {p["License"].split("\n")[0]: "\n" in p["License"] for p in paragraphs[1:] if "Files" not in p}
for p in files_paragraphs:
    for field in ("Copyright", "License"):
        if not p.get(field):
            failures.append(f"copyright: Files {p['Files']} has no {field}")
    name = p.get("License", "").split("\n")[0]
    if "\n" not in p.get("License", "") and not texts.get(name):
        failures.append(f"copyright: licence {name} of Files {p['Files']} has no text")
if not files_paragraphs or files_paragraphs[0]["Files"] != "*":
    failures.append("copyright: the first Files paragraph is not the project's own (Files: *)")

for component, (package, binaries) in COMPONENTS.items():
    for binary in binaries:
        if not binary.is_file():
            continue
        symbols = subprocess.run(["nm", "-C", str(binary)], capture_output=True, text=True).stdout
        content = binary.read_bytes()
        for work, (files, symbol, string) in WORKS.items():
            if not ((symbol and symbol.search(symbols)) or (string and string in content)):
                continue
            notice = [p for p in files_paragraphs if p["Files"] == files]
            comment = notice[0].get("Comment", "").replace("/usr/bin/", "") if notice else ""
            if not re.search(rf"(?<![\w-]){re.escape(package)}(?![\w-])", comment):
                failures.append(f"{package}: {binary.name} contains {work}, but copyright has no notice "
                                f"for {files} that names {package}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
