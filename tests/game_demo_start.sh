#!/bin/sh
# The game on the demo data, headless: it must end with 0 after the frames asked for, its log
# showing the states OFF, LOGO and MENU in order. Then a bad script line must stop the start
# with 1, naming the line. Arguments: brx2-datakit, brx2, a work folder.
set -u
datakit=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" || exit 1
"$datakit" demo "$work/demo" >/dev/null || { echo "the demo data was not written"; exit 1; }
BRX2_HOME="$work/home" "$game" --headless --data "$work/demo" --max-frames 200 --log "$work/log.txt"
code=$?
cat "$work/log.txt"
[ $code -eq 0 ] || { echo "brx2 ended with $code"; exit 1; }
states=$(sed -n 's/^Game State was changed from [A-Z0-9_]* to ZE_GAME_STATE_\([A-Z0-9_]*\)$/\1/p' "$work/log.txt" | tr '\n' ' ')
[ "$states" = "OFF LOGO MENU " ] || { echo "states: $states"; exit 1; }
printf '0 keys Up\n5 fly\n' > "$work/bad.txt"
out=$(BRX2_HOME="$work/home" "$game" --headless --data "$work/demo" --script "$work/bad.txt" 2>&1)
code=$?
echo "$out"
[ $code -eq 1 ] || { echo "a bad script ended with $code"; exit 1; }
echo "$out" | grep -q "line 2: unknown command fly" || exit 1
