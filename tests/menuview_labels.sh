#!/bin/sh
# The demo menu as a player sees it: brx2-menuview draws the main and options frames headless
# into PNGs, and each button's middle, where its label sits, must hold the label's light
# pixels, while the bare ends of a button (its texture only) stay darker.
#   menuview_labels.sh MENUVIEW MENU_FOLDER OUT_FOLDER CONVERT
set -eu
view=$1 menu=$2 out=$3 convert=$4
mkdir -p "$out"
brightest() { "$convert" "$1" -crop "$2" -colorspace Gray -format '%[fx:maxima]' info:; }
check() {  # file crop min|max bound what
  v=$(brightest "$1" "$2")
  if awk -v v="$v" -v b="$4" -v op="$3" 'BEGIN { exit !(op == "min" ? v >= b : v <= b) }'; then
    echo "ok   $5: $v"
  else
    echo "FAIL $5: brightest $v, wanted $3 $4"; exit 1
  fi
}
"$view" --headless --frames 30 --png "$out/main.png" "$menu"
"$view" --headless --frames 30 --frame OPTIONS --png "$out/options.png" "$menu"
for f in main options; do
  for y in 120 220 318; do
    check "$out/$f.png" 120x40+260+$y min 0.7 "$f: the label of the button at y $y"
  done
  check "$out/$f.png" 40x40+226+118 max 0.6 "$f: the first button's end, without its label"
done
