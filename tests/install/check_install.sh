#!/bin/sh
# check_install.sh CMAKE BUILD_DIR
# Installs into a temporary DESTDIR and checks that every file is where the
# desktop conventions put it, then runs the installed rodtherm-cli.
set -eu
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null

id=org.rodtherm.Rodtherm
status=0
for f in \
    usr/bin/rodtherm \
    usr/bin/rodtherm-cli \
    usr/share/applications/$id.desktop \
    usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/man/man1/rodtherm-cli.1.gz \
    usr/share/man/man1/rodtherm.1.gz \
    usr/share/doc/rodtherm/copyright \
    usr/share/doc/rodtherm/changelog.gz; do
    if [ ! -f "$root/$f" ]; then
        echo "missing: /$f"
        status=1
    fi
done
for f in usr/bin/rodtherm usr/bin/rodtherm-cli; do
    [ -x "$root/$f" ] || { echo "not executable: /$f"; status=1; }
done

got=$("$root/usr/bin/rodtherm-cli" 100000000 0.005 500)
if [ "$got" != "500.000005" ]; then
    echo "installed rodtherm-cli printed '$got', expected 500.000005"
    status=1
fi
exit $status
