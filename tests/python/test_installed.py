"""cmake --install puts the package where Debian's Python finds it, and it works, and type-checks, from there."""

import os
import pathlib
import subprocess
import sys

import pytest

import rodtherm


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """The installed package's folder, as python3-rodtherm lays it out under /usr."""
    root = tmp_path_factory.mktemp("installed")
    subprocess.run([os.environ["RODTHERM_CMAKE"], "--install", os.environ["RODTHERM_BUILD_DIR"], "--prefix", "/usr",
                    "--component", "python"], env={**os.environ, "DESTDIR": str(root)}, check=True,
                   capture_output=True)
    return root / "usr" / "lib" / "python3" / "dist-packages"


def test_the_installed_package_imports_and_computes(site, tmp_path):
    package = site / "rodtherm"
    assert {p.name for p in package.iterdir() if p.suffix != ".so"} == {"__init__.py", "__init__.pyi", "py.typed"}
    assert len(list(package.glob("_rodtherm.*.so"))) == 1
    script = "import rodtherm; print(rodtherm.__file__); print(rodtherm.center_temperature(1e8, 0.005, 500.0).hex())"
    done = subprocess.run([sys.executable, "-I", "-c", f"import sys; sys.path.insert(0, {str(site)!r}); {script}"],
                          capture_output=True, text=True, check=True, cwd=tmp_path)
    where, value = done.stdout.split()
    assert pathlib.Path(where).parent == package
    assert value == rodtherm.center_temperature(1e8, 0.005, 500.0).hex()


# A right use and a wrong one: the stub types both, so the wrong one is an
# error of its own kind, not a package mypy cannot find.
TYPED = ("import numpy as np\nimport rodtherm\n"
         "T: np.float64 = rodtherm.center_temperature(1e8, 0.005, 500.0)\n"
         "r, T2 = rodtherm.profile(1e8, 0.005, 500.0, 10)\n"
         "rodtherm.center_temperature(1e8, 0.005)\n")


def test_mypy_strict_finds_the_package_in_a_fresh_venv(site, tmp_path):
    # As apt install leaves it: the package on the interpreter's path, here
    # by a .pth file of a venv that sees Debian's NumPy and mypy. No MYPYPATH.
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    purelib = subprocess.run([venv / "bin" / "python", "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                             capture_output=True, text=True, check=True).stdout.strip()
    (pathlib.Path(purelib) / "rodtherm-installed.pth").write_text(f"{site}\n", encoding="utf-8")
    (tmp_path / "use.py").write_text(TYPED, encoding="utf-8")
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)}
    done = subprocess.run([venv / "bin" / "python", "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                           str(tmp_path / "cache"), "--show-error-codes", "use.py"],
                          capture_output=True, text=True, cwd=tmp_path, env=env)
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and errors[0].startswith("use.py:5:") and "[call-overload]" in errors[0], done.stdout
