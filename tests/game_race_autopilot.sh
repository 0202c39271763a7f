#!/bin/sh
# A whole time-trial race on the demo course, headless, driven by the autopilot: it must end
# with 0 at the results menu, its race log ending with both laps done, a race time that is the
# sum of the lap times, every gate passed and none missed, and no restart (the boat stayed
# inside the course border). The keys it held, played back as a script, must give the same
# log line for line.
# Arguments: brx2-datakit, brx2, a work folder.
set -u
datakit=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" || exit 1
"$datakit" demo "$work/demo" >/dev/null || { echo "the demo data was not written"; exit 1; }
cd "$work" || exit 1
export BRX2_HOME="$work/home"
"$game" --headless --data "$work/demo" --race pacific --mode timetrial --autopilot \
  --script-out keys.txt --exit-after-race --race-log race.txt --max-frames 8000 --log log.txt
code=$?
tail -6 race.txt
[ $code -eq 0 ] || { cat log.txt; echo "brx2 ended with $code"; exit 1; }
if grep -q "to ZE_GAME_STATE_RESTART\$" log.txt; then echo "the boat left the course"; exit 1; fi
awk '
  /^frame / { frames++; next }
  /^result / { result = $2 }
  /^race-time / { race = $2 }
  /^lap-times / { laps = NF - 1; for (i = 2; i <= NF; i++) sum += $i }
  /^gates / { passed = $3; missed = $5 }
  END {
    if (frames < 100) { print "too few frames: " frames; exit 1 }
    if (result != 1) { print "result " result ", wanted 1"; exit 1 }
    if (laps != 2) { print laps " lap times, wanted 2"; exit 1 }
    d = race - sum; if (d < 0) d = -d
    if (d > 0.01) { print "race time " race " against lap sum " sum; exit 1 }
    if (passed != 16 || missed != 0) { print "gates passed " passed " missed " missed; exit 1 }
  }' race.txt || exit 1
"$game" --headless --data "$work/demo" --race pacific --mode timetrial --script keys.txt \
  --exit-after-race --race-log again.txt --max-frames 8000 --log again-log.txt
code=$?
[ $code -eq 0 ] || { echo "the replay ended with $code"; exit 1; }
cmp race.txt again.txt || { echo "the replay's log differs"; diff race.txt again.txt | head; exit 1; }
