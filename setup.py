"""pip install .: the module from the project's CMake build, not from rules of its own.

Configures the source tree with only the core and the module, builds the
target rodtherm_python and puts the extension into the package rodtherm
(src/python/rodtherm: __init__.py, its stub and py.typed) where setuptools
packs it. The version is the one in CMakeLists.txt.
"""

import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent

# Offline, pip can fetch neither: without them it fails later, and names
# only a setuptools command ("invalid command 'bdist_wheel'").
missing = [name for name, module in (("wheel", "wheel"), ("NumPy", "numpy")) if importlib.util.find_spec(module) is None]
if missing:
    sys.exit(f"rodtherm: this Python has no {' and no '.join(missing)}, which pip cannot fetch offline. "
             "Use Debian's (apt install python3-wheel python3-numpy) in a venv that sees them, as the README says: "
             "python3 -m venv --system-site-packages venv && venv/bin/pip install --no-build-isolation .")
# Beside the CMake build directory the project's own builds use; setuptools
# wants its metadata folder to exist.
WORK = SOURCE / "build" / "pip"
WORK.mkdir(parents=True, exist_ok=True)


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(rodtherm VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        cmake = os.environ.get("CMAKE", "cmake")
        subprocess.run([
            cmake, "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}", "-DBUILD_TESTING=OFF", "-DRODTHERM_BUILD_UI=OFF",
            "-DRODTHERM_BUILD_CLI=OFF", "-DRODTHERM_BUILD_BENCH=OFF", "-DRODTHERM_BUILD_WEB=OFF",
        ], check=True)
        command = [cmake, "--build", str(build), "--target", "rodtherm_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            command += ["--parallel", str(min(os.cpu_count() or 1, 8))]
        if subprocess.run(command).returncode != 0:
            sys.exit("rodtherm: the module did not build; it needs CMake, a C++20 compiler, ICU and the "
                     "headers of Python and NumPy (Debian: scripts/install-deps.sh)")
        folder = build / "src" / "python" / "rodtherm"
        built = sorted(folder.glob("_rodtherm*.so"))
        if len(built) != 1:
            sys.exit(f"rodtherm: expected one built module in {folder}, found {len(built)}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    packages=["rodtherm"],
    package_dir={"": "src/python"},
    package_data={"rodtherm": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("rodtherm._rodtherm", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(WORK)}, "egg_info": {"egg_base": str(WORK)}},
    zip_safe=False,
)
