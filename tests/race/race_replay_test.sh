#!/bin/sh
# A one-lap arcade race on the demo course against the three computer boats, headless: the
# autopilot's run is recorded, then played back from the recording, then driven by the keys it
# held; the three race logs (every frame's pose hash of the four boats, the result, place,
# race time and lap times) must be equal line for line. The second case pauses the race at
# loop turn 400 and continues 40 turns later, so the runs cross a pause of the game clock. A
# recording played back under another set-up is refused.
# Arguments: brx2-datakit, brx2, a work folder, and the case: plain (with the refusal), paused
# or both (no argument).
set -u
datakit=$1 game=$2 work=$3 cases=${4:-plain paused}
rm -rf "$work" && mkdir -p "$work/home" || exit 1
"$datakit" demo "$work/demo" >/dev/null || { echo "the demo data was not written"; exit 1; }
"$datakit" course "$work/demo" pacific --laps 1 >/dev/null || { echo "the one-lap course was not written"; exit 1; }
cd "$work" || exit 1
export BRX2_HOME="$work/home"
race="--headless --data $work/demo --race pacific --mode arcade --exit-after-race --max-frames 6000"

run() {  # name, then the run's own arguments
  name=$1
  shift
  # shellcheck disable=SC2086
  "$game" $race "$@" --log "$name-log.txt"
  code=$?
  [ $code -eq 0 ] || { tail -20 "$name-log.txt"; echo "$name: brx2 ended with $code"; exit 1; }
}

for case in $cases; do
  pause=""
  [ "$case" = paused ] && pause="--pause-at 400"
  # shellcheck disable=SC2086
  run "$case-auto" --autopilot $pause --record "$case.rpl" --script-out "$case-keys.txt" --race-log "$case-A.txt"
  run "$case-replay" --replay "$case.rpl" --race-log "$case-B.txt"
  run "$case-script" --script "$case-keys.txt" --race-log "$case-C.txt"
  tail -5 "$case-A.txt"
  awk '
    /^frame / { frames++ }
    /^result / { result = $2 }
    /^place / { place = $2 }
    /^lap-times / { laps = NF - 1 }
    END {
      if (frames < 100) { print "too few frames: " frames; exit 1 }
      if (result != 1) { print "result " result ", wanted 1"; exit 1 }
      if (place < 1 || place > 4) { print "place " place; exit 1 }
      if (laps != 1) { print laps " lap times, wanted 1"; exit 1 }
    }' "$case-A.txt" || exit 1
  cmp "$case-A.txt" "$case-B.txt" || { echo "$case: the replay's log differs"; diff "$case-A.txt" "$case-B.txt" | head; exit 1; }
  cmp "$case-A.txt" "$case-C.txt" || { echo "$case: the script's log differs"; diff "$case-A.txt" "$case-C.txt" | head; exit 1; }
done
if [ -f paused-auto-log.txt ]; then
  grep -q "to ZE_GAME_STATE_IN_GAME_MENU\$" paused-auto-log.txt || { echo "the race was not paused"; exit 1; }
fi
case " $cases " in *" plain "*) ;; *) exit 0 ;; esac

# Another set-up (the reverse course) refuses the recording.
# shellcheck disable=SC2086
"$game" $race --reverse --replay plain.rpl --race-log other.txt --log other-log.txt
[ $? -eq 1 ] || { echo "another race's replay was not refused"; exit 1; }
grep -q "replay made for another race" other-log.txt || { echo "no refusal message"; tail -5 other-log.txt; exit 1; }
exit 0
