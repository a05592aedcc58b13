#!/usr/bin/env bash
# Draws the monitoring window's "done" pictures into resources/Images (48 x 48,
# the size of the window's toolbar pictures): a button shows them once its
# form filed the record's result: basesuccess.png (basic analysis),
# highsuccess.png (advanced analysis), Threesuccess.png (three-category
# assessment) and printsuccess.png (report printed).
# Run again after changing a drawing; the PNG files are kept in the repository.
set -euo pipefail
out=$(cd "$(dirname "${BASH_SOURCE[0]}")/../Images" && pwd)
green='#1E8449'
edge='#145A32'
white='#FDFEFE'
pic() { # name drawing...
  local name=$1
  shift
  convert -size 48x48 xc:none -fill "$green" -stroke "$edge" -strokewidth 2 \
    -draw "roundrectangle 2,2 45,45 7,7" "$@" "PNG32:$out/$name"
}
# The check mark in the lower right corner, on a white disc.
check=(-fill "$white" -stroke "$edge" -strokewidth 1 -draw "circle 36,36 36,27"
  -fill none -stroke "$green" -strokewidth 3 -draw "polyline 31,36 35,40 41,31")
# Basic analysis: a trace.
pic basesuccess.png -fill none -stroke "$white" -strokewidth 3 \
  -draw "polyline 6,20 11,20 15,8 20,28 24,12 28,20 38,20" "${check[@]}"
# Advanced analysis: the trace under a magnifier.
pic highsuccess.png -fill none -stroke "$white" -strokewidth 2 \
  -draw "polyline 13,17 17,17 19,11 22,23 25,13 27,17 31,17" -strokewidth 3 -draw "circle 22,17 22,7" \
  -strokewidth 4 -draw "line 15,24 8,31" "${check[@]}"
# Report printed: a printer with its sheet.
pic printsuccess.png -fill "$white" -stroke "$white" -strokewidth 1 -draw "rectangle 13,7 31,16" \
  -draw "roundrectangle 7,16 37,30 3,3" -fill "$green" -stroke "$green" -draw "rectangle 12,24 26,28" \
  -fill "$white" -stroke "$edge" -draw "rectangle 12,26 26,38" "${check[@]}"
# Three-category assessment: three bars of rising height.
pic Threesuccess.png -fill "$white" -stroke "$white" -strokewidth 1 -draw "rectangle 7,24 13,34" \
  -draw "rectangle 16,16 22,34" -draw "rectangle 25,8 31,34" "${check[@]}"
