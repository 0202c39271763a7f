#!/bin/sh
# The game's menu on the demo data, headless: Escape in the menu fires its exit button, so the
# game ends with 0 before the frames asked for, the menu having written its cache on the way
# out; the log shows LOGO and MENU and no menu error. Arguments: brx2-datakit, brx2, a work
# folder.
set -u
datakit=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" || exit 1
"$datakit" demo "$work/demo" >/dev/null || { echo "the demo data was not written"; exit 1; }
printf '300 keys Escape\n304 keys\n' > "$work/script.txt"
BRX2_HOME="$work/home" "$game" --headless --data "$work/demo" --script "$work/script.txt" \
  --max-frames 600 --log "$work/log.txt"
code=$?
cat "$work/log.txt"
[ $code -eq 0 ] || { echo "brx2 ended with $code"; exit 1; }
for state in LOGO MENU; do
  grep -q "to ZE_GAME_STATE_$state\$" "$work/log.txt" || { echo "no state $state"; exit 1; }
done
if grep -qi "menu:\|menu frame\|menu BIN\|Unable to process game" "$work/log.txt"; then
  echo "a menu error was logged"
  exit 1
fi
# Only a menu closed by a command writes its cache; a run cut at the frame limit does not.
[ -s "$work/home/menu.bin" ] || { echo "the menu was not left through its exit"; exit 1; }
# A run cut at the frame limit in the menu closes the menu on the way out: its search folder
# goes with it.
BRX2_HOME="$work/home" "$game" --headless --data "$work/demo" --max-frames 400 \
  --log "$work/cut.txt" || { cat "$work/cut.txt"; echo "the cut run failed"; exit 1; }
if grep -q 'Undestroyed path.*MENU' "$work/cut.txt"; then
  cat "$work/cut.txt"
  echo "the menu was left open"
  exit 1
fi
