#!/usr/bin/env bash
# The reference scene drawn by our device and by Mesa's llvmpipe, interleaved on this machine:
# RUNS rounds (default 9) at 640x480 and 1024x768, on one thread and on all threads, each
# round running ours and llvmpipe back to back; prints the median milliseconds a frame, the
# median of the rounds' paired ratios (llvmpipe's time over ours in the same round: above 1,
# ours is faster) with their range, and the machine's load (one-minute average) over the runs. Builds bench_raster and its peer bench_llvmpipe (llvmpipe_scene.cpp) in
# build/run; the peer needs Debian's libegl-dev, libgl-dev, libegl-mesa0 and
# libgl1-mesa-dri (installed when missing, and the build configured again to find them).
# Usage: bench/compare_llvmpipe.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-9}"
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
cmake --build build/run -j6 --target bench_raster bench_llvmpipe > /dev/null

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
load() { cut -d' ' -f1 /proc/loadavg; }
declare -A a b p
loads=""
for ((r = 1; r <= runs; r++)); do
  for c in "${configs[@]}"; do
    set -- $c
    loads+=" $(load)"
    o=$(ours "$1" "$2" "$3")
    t=$(theirs "$1" "$2" "$3")
    a[$c]+=" $o"
    b[$c]+=" $t"
    p[$c]+=" $(awk -v o="$o" -v t="$t" 'BEGIN { print t / o }')"
  done
  echo "round $r of $runs, load $(load)" >&2
done
loads+=" $(load)"
printf '%-10s %-8s %10s %13s %8s %13s\n' size threads "ours ms" "llvmpipe ms" ratio "ratio range"
for c in "${configs[@]}"; do
  set -- $c
  mo=$(echo "${a[$c]}" | median)
  mt=$(echo "${b[$c]}" | median)
  mp=$(echo "${p[$c]}" | median)
  lo=$(echo "${p[$c]}" | tr ' ' '\n' | grep . | sort -g | head -1)
  hi=$(echo "${p[$c]}" | tr ' ' '\n' | grep . | sort -g | tail -1)
  printf '%-10s %-8s %10.2f %13.2f %8.2f %6.2f-%-6.2f\n' "${1}x$2" "$([ "$3" = 1 ] && echo one || echo all)" \
    "$mo" "$mt" "$mp" "$lo" "$hi"
done
echo "load over the runs: $(echo "$loads" | tr ' ' '\n' | grep . | sort -g | head -1) to $(echo "$loads" | tr ' ' '\n' | grep . | sort -g | tail -1), median $(echo "$loads" | median)"
