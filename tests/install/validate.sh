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
# Menus list an entry once per main category it names.
if [ "$kind" = desktop ]; then
    main=$(sed -n 's/^Categories=//p' "$file" | tr ';' '\n' |
        grep -Ec '^(AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility)$')
    if [ "$main" -ne 1 ]; then
        echo "Categories names $main main categories, menus want one"
        exit 1
    fi
fi
exit 0
