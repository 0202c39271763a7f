#!/bin/sh
# A whole visit of the demo game, headless: Enter on the menu starts a race, Escape in the race
# (past the countdown) pauses it and Enter continues it, closing the window ends the race
# through the credits and the unload back on the menu, and Escape there leaves the game. It
# must end with 0, the log showing the states in this order: a game still running at the last
# Enter would have started a second race.
# Arguments: brx2-datakit, brx2, a work folder.
set -u
datakit=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" || exit 1
"$datakit" demo "$work/demo" >/dev/null || { echo "the demo data was not written"; exit 1; }
cat > "$work/script.txt" <<'SCRIPT'
300 keys Enter
304 keys
600 keys Escape
604 keys
640 keys Enter
644 keys
700 close
1000 keys Escape
1004 keys
1500 keys Enter
1504 keys
SCRIPT
BRX2_HOME="$work/home" "$game" --headless --data "$work/demo" --script "$work/script.txt" \
  --max-frames 2000 --log "$work/log.txt"
code=$?
cat "$work/log.txt"
[ $code -eq 0 ] || { echo "brx2 ended with $code"; exit 1; }
states=$(sed -n 's/^Game State was changed from [A-Z0-9_]* to ZE_GAME_STATE_\([A-Z0-9_]*\)$/\1/p' "$work/log.txt" | tr '\n' ' ')
want="OFF LOGO MENU MENU_SELECT_COURSE WORLD_LOADING WORLD_CONVERT_LAYER1"
want="$want WORLD_POSTCONVERT_LAYER2 WEXTOBJECTS_INIT_LAYER3 USINGEXT_INIT_LAYER4"
want="$want PREPARE_TO_START BEFORE_START_COUNTDOWN NORMAL IN_GAME_MENU NORMAL CREDITS"
want="$want UNLOADING MENU "
[ "$states" = "$want" ] || { echo "states: $states"; echo "wanted: $want"; exit 1; }
if grep -qi "menu:\|menu frame\|menu BIN\|Unable to process game" "$work/log.txt"; then
  echo "a menu error was logged"
  exit 1
fi
# A run cut at the frame limit in the race (a quit from the race) closes the course before
# the game's components: the race's objects go while their modules are still open.
printf '300 keys Enter\n304 keys\n700 keys Up\n' > "$work/quit.txt"
BRX2_HOME="$work/home" "$game" --headless --data "$work/demo" --script "$work/quit.txt" \
  --max-frames 900 --log "$work/quit-log.txt"
code=$?
cat "$work/quit-log.txt"
[ $code -eq 0 ] || { echo "brx2 ended with $code after a quit in the race"; exit 1; }
grep -q "to ZE_GAME_STATE_NORMAL\$" "$work/quit-log.txt" || { echo "the race did not run"; exit 1; }
