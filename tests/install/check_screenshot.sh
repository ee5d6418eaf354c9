#!/bin/sh
# check_screenshot.sh METAINFO PNG
# The metainfo's default screenshot states the size of PNG, which must be at
# least 624x351, the smallest that GNOME Software and appstream-glib take.
set -eu
metainfo=$1
png=$2
# Width and height are the big-endian words at bytes 16 and 20 of the IHDR chunk.
size() { od -An -tu1 -j "$1" -N 4 "$png" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
width=$(size 16)
height=$(size 20)
stated=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*|\1 \2|p' "$metainfo" | head -n 1)
status=0
if [ "$stated" != "$width $height" ]; then
    echo "$png is ${width}x$height, the metainfo says '$stated'"
    status=1
fi
if [ "$width" -lt 624 ] || [ "$height" -lt 351 ]; then
    echo "$png is ${width}x$height, smaller than 624x351"
    status=1
fi
exit $status
