#!/bin/sh
# Part of a time-trial race on the demo course, headless (the null sound device), driven by
# the autopilot: the race log's player lines must show every engine layer that sounded
# pitched higher at its fastest frame than at its slowest, at least three layers sounding, a
# louder layer taking over as the boat speeds up, and the hips rolling to the side the
# player steers (left: positive, right: negative).
# Arguments: brx2-datakit, brx2, a work folder.
set -u
datakit=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" || exit 1
"$datakit" demo "$work/demo" >/dev/null || { echo "the demo data was not written"; exit 1; }
cd "$work" || exit 1
export BRX2_HOME="$work/home"
"$game" --headless --data "$work/demo" --race pacific --mode timetrial --autopilot \
  --race-log race.txt --max-frames 1200 --log log.txt
code=$?
[ $code -eq 0 ] || { cat log.txt; echo "brx2 ended with $code"; exit 1; }
awk '
  # player speed steer roll  v0 f0  v1 f1  v2 f2  v3 f3
  /^player / {
    lines++
    speed = $2; steer = $3; roll = $4
    for (l = 0; l < 4; l++) {
      v = $(5 + 2 * l); f = $(6 + 2 * l)
      if (v <= 0.002) continue
      if (!(l in low) || speed < low[l]) { low[l] = speed; lowHz[l] = f }
      if (!(l in high) || speed > high[l]) { high[l] = speed; highHz[l] = f }
      if (v > loud) { loud = v; loudest = l; loudSpeed = speed }
      if (v > 0.5 && (!(l in firstLoud))) firstLoud[l] = speed
    }
    if (steer < 0) { left += roll; nl++ }
    if (steer > 0) { right += roll; nr++ }
  }
  END {
    if (lines < 1000) { print "too few player lines: " lines; exit 1 }
    n = 0
    for (l = 0; l < 4; l++) {
      if (!(l in low)) continue
      n++
      if (high[l] > low[l] + 1 && !(highHz[l] > lowHz[l])) {
        print "layer " l ": " lowHz[l] " Hz at " low[l] ", " highHz[l] " Hz at " high[l]; exit 1
      }
    }
    if (n < 3) { print "only " n " layers sounded"; exit 1 }
    if (!(0 in firstLoud) || !(2 in firstLoud) || !(firstLoud[2] > firstLoud[0])) {
      print "layer 2 did not take over from layer 0 as the speed rose"; exit 1
    }
    if (nl < 20 || nr < 20) { print "steered left " nl " and right " nr " frames only"; exit 1 }
    if (!(left / nl > 0.03) || !(right / nr < -0.03)) {
      print "hips rolled " left / nl " steering left, " right / nr " steering right"; exit 1
    }
  }' race.txt || { grep "^player" race.txt | awk "NR % 50 == 1"; exit 1; }
