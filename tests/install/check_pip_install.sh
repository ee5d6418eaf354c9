#!/bin/sh
# check_pip_install.sh SOURCE_DIR PYTHON VERSION
# pip install . from a clean clone of SOURCE_DIR's committed HEAD into a
# fresh venv (with the system's site packages, for Debian's NumPy, setuptools
# and wheel), offline; then import rodtherm computes, the package holds its
# stub and py.typed, mypy --strict finds it without MYPYPATH, and pip
# uninstall removes it. Into a plain venv, which has neither wheel nor NumPy,
# pip stops with a message naming them and the way that works. Exit 77
# (skipped) without git.
set -eu
source=$1
python=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
git clone -q --no-hardlinks "$source" "$work/clone"
pip_offline() {
    (cd "$work/clone" && HOME="$work" PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 \
        "$1" -m pip install -q --no-build-isolation --no-index --no-cache-dir .)
}

"$python" -m venv "$work/plain"
if pip_offline "$work/plain/bin/python" >"$work/plain.log" 2>&1; then
    echo "pip install into a plain venv succeeded offline, without wheel and NumPy"
    exit 1
fi
for word in "no wheel and no NumPy" "--system-site-packages" "--no-build-isolation"; do
    grep -qF -- "$word" "$work/plain.log" || { echo "pip's failure does not say '$word':"; cat "$work/plain.log"; exit 1; }
done
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
# No index, no cache, no user configuration: nothing is fetched.
pip_offline "$venv_python"

cd "$work"
got=$("$venv_python" -c '
import pathlib, sys, rodtherm
module = pathlib.Path(rodtherm.__file__)
assert module.is_relative_to(sys.prefix), module
assert module.name == "__init__.py" and module.parent.name == "rodtherm", module
assert {p.name for p in module.parent.iterdir() if not p.name.startswith("_rodtherm.")} >= {"__init__.pyi", "py.typed"}
print(rodtherm.__version__, repr(rodtherm.center_temperature(1e8, 0.005, 500.0)),
      f"{rodtherm.radius(1e8, 500.0, 500.00000499999976):.9f}")
')
expected="$version 500.00000499999976 0.005000000"
if [ "$got" != "$expected" ]; then
    echo "the installed module printed '$got', expected '$expected'"
    exit 1
fi
printf 'import numpy as np\nimport rodtherm\nT: np.float64 = rodtherm.center_temperature(1e8, 0.005, 500.0)\n' >"$work/use.py"
if ! env -u MYPYPATH HOME="$work" "$venv_python" -m mypy --strict --no-incremental --cache-dir "$work/cache" "$work/use.py"; then
    echo "mypy --strict does not find the installed package"
    exit 1
fi
HOME="$work" "$venv_python" -m pip uninstall -q -y rodtherm
left=$(find "$work/venv/lib" -name 'rodtherm*')
if [ -n "$left" ]; then
    echo "pip uninstall left: $left"
    exit 1
fi
