"""check_compile_flags.py SOURCE_DIR COMPILE_COMMANDS...

Every translation unit of the project, in each given compile_commands.json,
compiles with the project's warnings and with floating point exactly as
written: -ffp-contract=off as the last word on contraction, -fno-fast-math,
and nothing that relaxes IEEE semantics. A target that forgets its flags, or
a core that keeps them PRIVATE, shows up here as the file that lacks them.
"""

import json
import pathlib
import shlex
import sys

WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wnon-virtual-dtor", "-Woverloaded-virtual",
            "-Wsuggest-override", "-Wzero-as-null-pointer-constant"]
RELAXING = ("-Ofast", "-ffast-math", "-funsafe-math-optimizations", "-fassociative-math",
            "-freciprocal-math", "-ffinite-math-only", "-fno-signed-zeros", "-fcx-limited-range")

source = pathlib.Path(sys.argv[1]).resolve()
failures = []
units = 0
for path in sys.argv[2:]:
    for entry in json.loads(pathlib.Path(path).read_text(encoding="utf-8")):
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        file = pathlib.Path(entry["directory"], entry["file"]).resolve()
        units += 1
        problems = [w for w in WARNINGS if w not in words]
        contraction = [w for w in words if w.startswith("-ffp-contract=")]
        if not contraction or contraction[-1] != "-ffp-contract=off":
            problems.append("-ffp-contract=off last")
        if "-fno-fast-math" not in words:
            problems.append("-fno-fast-math")
        problems += [f"not {w}" for w in words if w.startswith(RELAXING)]
        if problems:
            where = file.relative_to(source) if file.is_relative_to(source) else file
            failures.append(f"{path}: {where}: {', '.join(problems)}")

if units == 0:
    failures.append("no translation units found")
for failure in failures:
    print(failure)
print(f"{units} translation units, {len(failures)} without the project's flags")
sys.exit(1 if failures else 0)
