#!/usr/bin/env bash
# The reference scene drawn by our device and by Mesa's llvmpipe, interleaved on this machine:
# RUNS runs of each (default 5) at 640x480 and 1024x768, on one thread and on all threads;
# prints the median milliseconds a frame and the ratio (llvmpipe's time over ours: above 1,
# ours is faster). Builds bench_raster and its peer bench_llvmpipe (llvmpipe_scene.cpp) in
# build/run; the peer needs Debian's libegl-dev, libgl-dev, libegl-mesa0 and
# libgl1-mesa-dri (installed when missing, and the build configured again to find them).
# Usage: bench/compare_llvmpipe.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
bench=build/run/bench/bench_raster
peer=build/run/bench/bench_llvmpipe
packages=(libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# Configured each time, so that a build made before the packages were there finds them.
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRX2_TESTS=OFF > /dev/null
cmake --build build/run --target bench_raster bench_llvmpipe > /dev/null

# Milliseconds a frame of one run: ours (W H THREADS, 0 = all) and the peer's (W H ONE).
ours() {
  BRX2_RASTER_THREADS= "$bench" --benchmark_filter="^BM_ReferenceScene/$1/$2/$3/real_time\$" \
    --benchmark_format=csv 2> /dev/null | awk -F, '/^"BM_ReferenceScene/ { print $3 }'
}
theirs() {
  if [ "$3" = 1 ]; then
    LP_NUM_THREADS=0 "$peer" "$1" "$2" 50
  else
    "$peer" "$1" "$2" 50
  fi | sed -n 's/.*: \([0-9.]*\) ms\/frame.*/\1/p'
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

configs=("640 480 1" "640 480 0" "1024 768 1" "1024 768 0")
declare -A a b
for ((r = 1; r <= runs; r++)); do
  for c in "${configs[@]}"; do
    set -- $c
    a[$c]+=" $(ours "$1" "$2" "$3")"
    b[$c]+=" $(theirs "$1" "$2" "$3")"
  done
done
printf '%-10s %-8s %12s %14s %8s\n' size threads "ours ms" "llvmpipe ms" ratio
for c in "${configs[@]}"; do
  set -- $c
  mo=$(echo "${a[$c]}" | median)
  mt=$(echo "${b[$c]}" | median)
  printf '%-10s %-8s %12.2f %14.2f %8.2f\n' "${1}x$2" "$([ "$3" = 1 ] && echo one || echo all)" "$mo" "$mt" \
    "$(awk -v o="$mo" -v t="$mt" 'BEGIN { print t / o }')"
done
