#!/bin/sh
# check_install.sh CMAKE BUILD_DIR COMPONENT FILE...
# Installs one component (or, for COMPONENT "all", a plain cmake --install)
# under /usr in a temporary DESTDIR and checks that exactly FILE... arrive:
# nothing missing, nothing extra. Programs must be executable, programs and
# modules carry no run path; an installed rodtherm-cli must compute.
set -eu
cmake=$1
build=$2
component=$3
shift 3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

if [ "$component" = all ]; then
    DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null
else
    DESTDIR="$root" "$cmake" --install "$build" --prefix /usr --component "$component" >/dev/null
fi

status=0
if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi | LC_ALL=C sort >"$root.expected"
(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$root.installed"
if ! diff -u "$root.expected" "$root.installed" >"$root.diff"; then
    echo "installed files differ from the expected list (- missing, + extra):"
    tail -n +3 "$root.diff" | grep '^[-+]'
    status=1
fi
rm -f "$root.expected" "$root.installed" "$root.diff"

for f in "$root"/usr/bin/*; do
    [ -e "$f" ] || continue
    [ -x "$f" ] || { echo "not executable: ${f#"$root"}"; status=1; }
done
# Programs and modules alike; readelf prints nothing for other files.
with_path=$(find "$root" -type f -exec sh -c \
    'readelf -d "$1" 2>/dev/null | grep -Eq "\((RUNPATH|RPATH)\)"' sh {} \; -print)
if [ -n "$with_path" ]; then
    echo "has a run path:"
    echo "$with_path"
    status=1
fi

if [ -x "$root/usr/bin/rodtherm-cli" ]; then
    got=$("$root/usr/bin/rodtherm-cli" 100000000 0.005 500)
    if [ "$got" != "500.000005" ]; then
        echo "installed rodtherm-cli printed '$got', expected 500.000005"
        status=1
    fi
fi
exit $status
