#!/usr/bin/env bash
# Makes the three alarm tones: one pitch a level, 16-bit mono 22.05 kHz.
# Low: two soft beeps; medium: three beeps; high: five fast, loud beeps.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
beeps() { # file pitch beep-seconds gap-seconds count gain
  local out=$1 pitch=$2 beep=$3 gap=$4 count=$5 gain=$6 parts=()
  local tmp
  tmp=$(mktemp -d)
  for i in $(seq 1 "$count"); do
    sox -n -r 22050 -c 1 -b 16 "$tmp/b$i.wav" synth "$beep" sine "$pitch" fade 0.01 "$beep" 0.01 gain "$gain"
    sox -n -r 22050 -c 1 -b 16 "$tmp/g$i.wav" trim 0 "$gap"
    parts+=("$tmp/b$i.wav" "$tmp/g$i.wav")
  done
  sox "${parts[@]}" "$out"
  rm -rf "$tmp"
}
beeps filel.wav 440 0.25 0.20 2 -9
beeps filem.wav 660 0.20 0.15 3 -6
beeps fileh.wav 988 0.12 0.08 5 -3
