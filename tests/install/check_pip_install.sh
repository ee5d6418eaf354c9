#!/bin/sh
# check_pip_install.sh SOURCE_DIR PYTHON VERSION
# pip install . from a clean clone of SOURCE_DIR's committed HEAD into a
# fresh venv (with the system's site packages, for Debian's NumPy, setuptools
# and wheel), offline; then import rodtherm computes, the stub is beside the
# module, and pip uninstall removes both. Exit 77 (skipped) without git.
set -eu
source=$1
python=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
git clone -q --no-hardlinks "$source" "$work/clone"
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
# No index, no cache, no user configuration: nothing is fetched.
(cd "$work/clone" && HOME="$work" PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$venv_python" -m pip install -q --no-build-isolation --no-index --no-cache-dir .)

cd "$work"
got=$("$venv_python" -c '
import pathlib, sys, rodtherm
module = pathlib.Path(rodtherm.__file__)
assert module.is_relative_to(sys.prefix), module
assert module.with_name("rodtherm.pyi").is_file()
print(rodtherm.__version__, repr(rodtherm.center_temperature(1e8, 0.005, 500.0)),
      f"{rodtherm.radius(1e8, 500.0, 500.00000499999976):.9f}")
')
expected="$version 500.00000499999976 0.005000000"
if [ "$got" != "$expected" ]; then
    echo "the installed module printed '$got', expected '$expected'"
    exit 1
fi
HOME="$work" "$venv_python" -m pip uninstall -q -y rodtherm
left=$(find "$work/venv/lib" -name 'rodtherm*')
if [ -n "$left" ]; then
    echo "pip uninstall left: $left"
    exit 1
fi
