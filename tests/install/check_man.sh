#!/bin/sh
# check_man.sh PAGE [UTF8_TEXT ASCII_TEXT]
# Formats PAGE for each terminal device man uses: groff -ww must say nothing,
# and the ascii rendering must be plain ASCII. Where given, UTF8_TEXT must
# appear in the utf8 rendering and ASCII_TEXT in the ascii one.
set -u
page=$1
status=0
render() {
    # Long lines and no overstriking, so that words are found whole.
    groff -man -rLL=300n -T"$1" -P-cbou "$page" 2>/dev/null
}

for device in utf8 latin1 ascii; do
    warnings=$(groff -man -ww -T"$device" -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        printf 'groff -T%s:\n%s\n' "$device" "$warnings"
        status=1
    fi
done

if render ascii | LC_ALL=C grep -n "$(printf '[^\t -~]')"; then
    echo "the ascii rendering above is not plain ASCII"
    status=1
fi

if [ $# -ge 3 ]; then
    render utf8 | grep -qF -- "$2" || { echo "utf8 rendering lacks '$2'"; status=1; }
    render ascii | grep -qF -- "$3" || { echo "ascii rendering lacks '$3'"; status=1; }
fi
exit $status
