#!/bin/sh
# validate.sh desktop FILE | metainfo FILE | metainfo-glib FILE
# Fails on any error or warning of the validator; hints and pedantic notes pass.
# metainfo-glib is appstream-util's stricter reading, which app stores built
# on appstream-glib apply.
set -u
kind=$1
file=$2
case "$kind" in
desktop) out=$(desktop-file-validate "$file" 2>&1) ;;
metainfo) out=$(appstreamcli validate --no-net --no-color "$file" 2>&1) ;;
metainfo-glib) out=$(appstream-util validate --nonet "$file" 2>&1) ;;
*) echo "validate.sh: unknown kind $kind" >&2; exit 2 ;;
esac
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || exit 1
# desktop-file-validate reports "error:" and "warning:", appstreamcli "E:" and
# "W:"; appstream-util fails by its status alone.
if printf '%s\n' "$out" | grep -Eq '(^|: )(error|warning):|^[EW]: '; then
    exit 1
fi
exit 0
