#!/usr/bin/env bash
# Instructions of whole engine frames at 1024 and 4096 moving objects, counted by callgrind
# (so the machine's load does not matter): each figure is the difference of a run of F + 2 and
# one of 2 frames over F, so the set-up drops out. Prints instructions a frame and an object
# and how many times the frame of 4096 takes those of 1024. One raster thread, 1024x768.
# Usage: bench/engine_instructions.sh [F]   (default 4; needs valgrind and the run build's
# brx2-render-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/run/bench/brx2-render-bench
frames="${1:-4}"
command -v valgrind > /dev/null || { echo "engine_instructions.sh: valgrind is needed" >&2; exit 1; }
[ -x "$bench" ] || { echo "engine_instructions.sh: build $bench first" >&2; exit 1; }
count() {  # OBJECTS FRAMES -> instructions of the whole run
  BRX2_HEADLESS=1 BRX2_RASTER_THREADS=1 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$bench" --engine-frames "$1" --size 1024x768 --frames "$2" 2>&1 |
    sed -n 's/.*refs: *\([0-9,]*\).*/\1/p' | tr -d ,
}
declare -A per
for n in 1024 4096; do
  a=$(count "$n" 2)
  b=$(count "$n" $((frames + 2)))
  per[$n]=$(( (b - a) / frames ))
  printf '%5d objects: %12d instructions a frame, %8d an object\n' "$n" "${per[$n]}" \
    $(( per[$n] / n ))
done
awk -v a="${per[1024]}" -v b="${per[4096]}" \
  'BEGIN { printf "4096 objects over 1024: %.2f times the instructions a frame\n", b / a }'
