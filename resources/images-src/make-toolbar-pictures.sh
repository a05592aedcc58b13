#!/usr/bin/env bash
# Draws the pictures of the monitoring windows' tool-bar buttons that have no
# state of their own into resources/Images (48 x 48, shown at 32 x 32): the
# CTG window's main bar (print report, edit record, events, alarm records,
# partogram, doctor settings, change of bed), its unit-control and analysis
# bars, its analgesia bar, and the multi-parameter window's record buttons.
# Run again after changing a drawing; the PNG files are kept in the repository.
set -euo pipefail
out=$(cd "$(dirname "${BASH_SOURCE[0]}")/../Images" && pwd)
blue='#1E5A8C'
red='#C0392B'
dark='#34495E'
green='#1E8449'
amber='#F5B041'
paper='#FDFEFE'
pic() { # name drawing...
  local name=$1
  shift
  convert -size 48x48 xc:none "$@" "PNG32:$out/$name"
}
sheet=(-fill "$paper" -stroke "$dark" -strokewidth 2 -draw "polygon 9,4 31,4 39,12 39,44 9,44")
bell=(-fill "$amber" -stroke "$dark" -strokewidth 2
  -draw "path 'M 24,6 C 13,6 13,18 13,26 L 8,35 L 40,35 L 35,26 C 35,18 35,6 24,6 Z'"
  -fill "$dark" -draw "circle 24,39 24,35")
trace=(-fill none -stroke "$red" -strokewidth 3 -draw "polyline 5,26 12,26 16,14 21,34 26,20 30,26 43,26")
# Main bar.
pic PrintReport.png -fill "$paper" -stroke "$dark" -strokewidth 2 -draw "rectangle 13,5 35,18" \
  -fill '#85929E' -draw "roundrectangle 5,18 43,36 4,4" -fill "$paper" -draw "rectangle 13,28 35,44" \
  -stroke "$blue" -strokewidth 2 -draw "line 17,34 31,34" -draw "line 17,39 27,39"
pic EditDocument.png "${sheet[@]}" -stroke "$blue" -draw "line 14,16 32,16" -draw "line 14,23 32,23" \
  -draw "line 14,30 24,30" -fill "$amber" -stroke "$dark" -strokewidth 1 -draw "polygon 40,20 45,25 28,42 22,44 23,37"
pic EventOperate.png -stroke "$dark" -strokewidth 3 -draw "line 12,5 12,44" -fill '#27AE60' -strokewidth 1 \
  -draw "polygon 13,6 40,13 13,21" -fill none -stroke "$red" -strokewidth 2 -draw "polyline 16,36 22,36 25,28 29,42 32,36 42,36"
pic AlarmRecord.png "${sheet[@]}" -stroke "$blue" -draw "line 14,36 34,36" -draw "line 14,40 28,40" \
  -fill "$red" -stroke "$red" -strokewidth 1 -draw "polygon 24,9 34,28 14,28" -fill "$paper" -stroke none \
  -draw "rectangle 23,15 25,22" -draw "rectangle 23,24 25,26"
pic Partogram.png -fill "$paper" -stroke "$dark" -strokewidth 2 -draw "rectangle 4,5 43,43" \
  -stroke '#AEB6BF' -strokewidth 1 -draw "line 4,18 43,18" -draw "line 4,31 43,31" -draw "line 17,5 17,43" \
  -draw "line 30,5 30,43" -fill none -stroke "$blue" -strokewidth 3 -draw "polyline 7,39 17,33 27,22 40,9" \
  -stroke "$red" -draw "polyline 7,12 18,20 28,27 40,38"
pic DoctorSet.png -fill "$paper" -stroke "$dark" -strokewidth 2 -draw "circle 20,13 20,5" \
  -draw "path 'M 5,44 C 5,26 35,26 35,44 Z'" -fill "$red" -stroke "$red" -strokewidth 1 \
  -draw "rectangle 18,30 22,40" -draw "rectangle 15,33 25,37" -fill '#85929E' -stroke "$dark" \
  -draw "circle 38,35 38,28" -fill "$paper" -draw "circle 38,35 38,32"
pic ChangeBed.png -fill '#D6EAF8' -stroke "$dark" -strokewidth 2 -draw "rectangle 4,24 44,34" \
  -draw "line 4,16 4,40" -draw "line 44,28 44,40" -fill "$paper" -draw "roundrectangle 7,18 16,24 2,2" \
  -fill "$green" -stroke "$green" -strokewidth 1 -draw "polygon 14,10 30,10 30,5 40,12 30,19 30,14 14,14"
# Unit-control bar.
pic TocoZero.png -fill "$paper" -stroke "$dark" -strokewidth 2 -draw "roundrectangle 3,6 44,41 4,4" \
  -fill none -stroke "$blue" -strokewidth 3 -draw "polyline 6,30 14,30 20,14 26,14 32,30 42,30" \
  -stroke "$red" -strokewidth 2 -draw "line 6,36 42,36"
pic AlarmMute.png "${bell[@]}" -stroke "$red" -strokewidth 4 -draw "line 6,6 42,42"
pic AlarmReset.png "${bell[@]}" -fill none -stroke "$green" -strokewidth 3 -draw "arc 27,25 45,43 200,520" \
  -fill "$green" -stroke "$green" -strokewidth 1 -draw "polygon 28,25 36,24 31,31"
pic ToolbarExit.png -fill '#A04000' -stroke "$dark" -strokewidth 2 -draw "rectangle 8,5 28,43" \
  -fill "$red" -stroke "$red" -strokewidth 1 -draw "polygon 22,21 34,21 34,14 45,24 34,34 34,27 22,27"
# Analysis bar.
pic BasicAnalysis.png -fill "$paper" -stroke "$dark" -strokewidth 2 -draw "roundrectangle 3,6 44,41 4,4" "${trace[@]}"
pic AdvancedAnalysis.png -fill "$paper" -stroke "$dark" -strokewidth 2 -draw "roundrectangle 3,6 44,41 4,4" \
  "${trace[@]}" -fill none -stroke "$blue" -strokewidth 3 -draw "circle 29,22 29,13" -strokewidth 4 \
  -draw "line 36,29 43,36"
pic ThreeCategory.png -fill "$blue" -stroke "$dark" -strokewidth 1 -draw "rectangle 6,28 14,43" \
  -fill "$amber" -draw "rectangle 20,17 28,43" -fill "$red" -draw "rectangle 34,6 42,43"
# Analgesia bar.
pic Prescription.png "${sheet[@]}" -fill none -stroke "$blue" -strokewidth 2 -draw "line 14,14 14,32" \
  -draw "path 'M 14,14 L 22,14 C 28,14 28,23 22,23 L 14,23'" -draw "line 20,23 30,34" -draw "line 30,24 20,34"
pic EnergySet.png -fill "$amber" -stroke "$dark" -strokewidth 2 \
  -draw "polygon 28,3 10,27 22,27 18,45 38,19 26,19 32,3"
