#!/usr/bin/env bash
# Draws the client's own pictures into resources/Images: the search bar's
# search.png / next.png (24 x 24), the menu pictures menu_*.png (48 x 48), the
# pictures of the menu's picture list that the alarm pause and mute switch
# between, ImageListMenu_<index>.png (48 x 48), and the offline alarm window's
# close button closeLeave.png / closeEnter.png (40 x 20).
# Run again after changing a drawing; the PNG files are kept in the repository.
set -euo pipefail
out=$(cd "$(dirname "${BASH_SOURCE[0]}")/../Images" && pwd)
blue='#1E5A8C'
red='#C0392B'
dark='#34495E'
pic() { # name size (square) or widthxheight, drawing...
  local name=$1 size=$2
  shift 2
  [[ $size == *x* ]] || size="${size}x${size}"
  convert -size "$size" xc:none "$@" "PNG32:$out/$name"
}
# Search bar: a magnifier, and the magnifier with an arrow while browsing hits.
pic search.png 24 -stroke "$blue" -strokewidth 3 -fill none -draw "circle 10,10 10,3" \
  -strokewidth 4 -draw "line 15,15 21,21"
pic next.png 24 -stroke "$blue" -strokewidth 2 -fill none -draw "circle 8,8 8,3" \
  -strokewidth 3 -draw "line 12,12 15,15" -stroke "$red" -fill "$red" -strokewidth 1 \
  -draw "polygon 13,17 19,17 19,14 23,19 19,23 19,20 13,20"
# Menus.
pic menu_ctg.png 48 -fill '#FDFEFE' -stroke "$dark" -strokewidth 2 -draw "roundrectangle 3,6 44,41 4,4" \
  -fill none -stroke "$red" -strokewidth 3 -draw "polyline 6,26 13,26 17,14 22,34 27,20 31,26 42,26"
pic menu_alarm.png 48 -fill '#F5B041' -stroke "$dark" -strokewidth 2 \
  -draw "path 'M 24,6 C 13,6 13,18 13,26 L 8,35 L 40,35 L 35,26 C 35,18 35,6 24,6 Z'" \
  -fill "$dark" -draw "circle 24,39 24,35"
pic menu_event.png 48 -stroke "$dark" -strokewidth 3 -draw "line 12,6 12,43" -fill '#27AE60' -strokewidth 1 \
  -draw "polygon 13,7 40,14 13,22"
pic menu_monitor.png 48 -fill '#D6EAF8' -stroke "$dark" -strokewidth 2 -draw "roundrectangle 4,7 43,33 3,3" \
  -fill "$dark" -draw "rectangle 20,34 27,39" -draw "rectangle 13,40 34,42" -fill none -stroke "$blue" \
  -strokewidth 2 -draw "polyline 8,22 15,22 19,13 24,28 28,18 39,18"
pic menu_system.png 48 -fill '#85929E' -stroke "$dark" -strokewidth 2 -draw "circle 24,24 24,9" \
  -stroke "$dark" -strokewidth 6 -draw "line 24,3 24,45" -draw "line 3,24 45,24" \
  -draw "line 9,9 39,39" -draw "line 39,9 9,39" -fill '#FDFEFE' -strokewidth 2 -draw "circle 24,24 24,18"
pic menu_user.png 48 -fill "$blue" -stroke "$dark" -strokewidth 2 -draw "circle 24,15 24,6" \
  -draw "path 'M 8,44 C 8,28 40,28 40,44 Z'"
pic menu_mute.png 48 -fill "$dark" -stroke "$dark" -strokewidth 1 -draw "polygon 6,18 14,18 24,9 24,39 14,30 6,30" \
  -stroke "$red" -strokewidth 4 -draw "line 29,17 42,31" -draw "line 42,17 29,31"
pic menu_pause.png 48 -fill '#F5B041' -stroke "$dark" -strokewidth 2 -draw "circle 24,24 24,4" \
  -fill "$dark" -stroke none -draw "rectangle 16,14 21,34" -draw "rectangle 27,14 32,34"
pic menu_report.png 48 -fill '#FDFEFE' -stroke "$dark" -strokewidth 2 -draw "polygon 9,4 31,4 39,12 39,44 9,44" \
  -stroke "$blue" -strokewidth 2 -draw "line 14,16 34,16" -draw "line 14,23 34,23" -draw "line 14,30 34,30" \
  -draw "line 14,37 26,37"
pic menu_about.png 48 -fill "$blue" -stroke "$dark" -strokewidth 2 -draw "circle 24,24 24,4" \
  -fill '#FDFEFE' -stroke none -draw "circle 24,14 24,11" -draw "rectangle 21,20 27,37"
pic menu_exit.png 48 -fill '#A04000' -stroke "$dark" -strokewidth 2 -draw "rectangle 8,5 28,43" \
  -fill "$red" -stroke "$red" -strokewidth 1 -draw "polygon 22,21 34,21 34,14 45,24 34,34 34,27 22,27"
# The alarm pause's entry and status picture: a bell with a pause mark while
# the pause runs (49), with a play mark once it is cancelled (50).
bell=(-fill '#F5B041' -stroke "$dark" -strokewidth 2
  -draw "path 'M 20,5 C 10,5 10,16 10,23 L 5,32 L 35,32 L 30,23 C 30,16 30,5 20,5 Z'"
  -fill "$dark" -draw "circle 20,36 20,33")
pic ImageListMenu_49.png 48 "${bell[@]}" -fill "$dark" -stroke '#FDFEFE' -strokewidth 2 -draw "circle 35,35 35,24" \
  -fill '#FDFEFE' -stroke none -draw "rectangle 30,29 33,41" -draw "rectangle 37,29 40,41"
pic ImageListMenu_50.png 48 "${bell[@]}" -fill '#27AE60' -stroke '#FDFEFE' -strokewidth 2 -draw "circle 35,35 35,24" \
  -fill '#FDFEFE' -stroke none -draw "polygon 31,28 42,35 31,42"
# The alarm mute's entry and status picture: a speaker struck through while
# muted (4), a speaker with its sound waves when the sound is on again (92).
speaker=(-fill "$dark" -stroke "$dark" -strokewidth 1 -draw "polygon 5,18 13,18 23,9 23,39 13,30 5,30")
pic ImageListMenu_4.png 48 "${speaker[@]}" -stroke "$red" -strokewidth 5 -draw "line 28,15 43,33" \
  -draw "line 43,15 28,33"
pic ImageListMenu_92.png 48 "${speaker[@]}" -fill none -stroke '#27AE60' -strokewidth 3 \
  -draw "path 'M 27,17 A 8,8 0 0,1 27,31'" -draw "path 'M 31,11 A 15,15 0 0,1 31,37'"
# The offline alarm window's close button on its caption bar: a white cross,
# on red while the mouse is over it.
cross=(-stroke '#FDFEFE' -strokewidth 2 -draw "line 15,5 25,15" -draw "line 25,5 15,15")
pic closeLeave.png 40x20 "${cross[@]}"
pic closeEnter.png 40x20 -fill "$red" -stroke none -draw "rectangle 0,0 39,19" "${cross[@]}"
