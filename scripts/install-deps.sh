#!/bin/sh
# Installs the Debian packages Rodtherm needs that are not there yet.
#   scripts/install-deps.sh        what building, running and testing need
#   scripts/install-deps.sh web    that, plus what the page and its browser tests need
#   scripts/install-deps.sh ci     all of it, plus what CI's extra passes need (and the
#                                  network tools of the study's cluster of namespaces)
set -eu

packages="
cmake
g++
make
pkg-config
libgtest-dev
libmpfr-dev
gappa
libgmp-dev
libbenchmark-dev
libhwy-dev
clang-format
pyflakes3
shellcheck
libicu-dev
qt6-base-dev
qt6-qpa-plugins
qt6-translations-l10n
fonts-dejavu-core
fonts-urw-base35
libqt6svg6
desktop-file-utils
appstream
appstream-util
groff-base
dpkg-dev
file
python3-dev
python3-numpy
python3-pytest
python3-pandas
python3-dask
python3-distributed
python3-matplotlib
python3-xarray
python3-mypy
python3-venv
python3-pip
python3-setuptools
python3-wheel
git
"

web_packages="
emscripten
binaryen
chromium
chromium-driver
python3-selenium
firefox-esr
"

ci_packages="
clang
libclang-rt-14-dev
lintian
iproute2
nftables
vde-switch
vde-wirefilter
libreoffice-calc-nogui
"

case "${1:-}" in
web) packages="$packages $web_packages" ;;
ci) packages="$packages $web_packages $ci_packages" ;;
esac

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: missing packages:$missing; run as root or install sudo" >&2
    exit 1
fi

echo "install-deps: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
