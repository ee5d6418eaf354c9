"""cmake --install puts a module where Debian's Python finds it, and it works from there."""

import os
import pathlib
import subprocess
import sys

import rodtherm


def test_the_installed_module_imports_and_computes(tmp_path):
    subprocess.run([os.environ["RODTHERM_CMAKE"], "--install", os.environ["RODTHERM_BUILD_DIR"], "--prefix", "/usr",
                    "--component", "python"], env={**os.environ, "DESTDIR": str(tmp_path)}, check=True,
                   capture_output=True)
    site = tmp_path / "usr" / "lib" / "python3" / "dist-packages"
    assert (site / "rodtherm.pyi").is_file()
    script = "import rodtherm; print(rodtherm.__file__); print(rodtherm.center_temperature(1e8, 0.005, 500.0).hex())"
    done = subprocess.run([sys.executable, "-I", "-c", f"import sys; sys.path.insert(0, {str(site)!r}); {script}"],
                          capture_output=True, text=True, check=True, cwd=tmp_path)
    where, value = done.stdout.split()
    assert pathlib.Path(where).parent == site
    assert value == rodtherm.center_temperature(1e8, 0.005, 500.0).hex()
