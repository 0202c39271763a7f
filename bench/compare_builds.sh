#!/usr/bin/env bash
# Two run builds against each other, interleaved on this machine: the reference scene (one and
# all threads, 640x480 and 1024x768), the demo scene through the render benchmark (1024x768,
# one and all threads) and engine frames (1024 and 4096 moving objects). Each round runs the
# other build, then this one, back to back; prints the medians of both, the median of the
# rounds' paired ratios (other's time over ours: above 1, ours is faster) and the load (one-minute
# average) over the runs. Both builds must hold bench_raster, brx2-render-bench and the demo
# data (build/run/demo, from `brx2-datakit demo`).
# Usage: bench/compare_builds.sh OTHER_BUILD_DIR [ROUNDS]   (e.g. /tmp/base/build/run 7)
set -euo pipefail
cd "$(dirname "$0")/.."
other="$1"
rounds="${2:-7}"
ours=build/run
demo=build/run/demo/scene.ob

raster() {  # BUILD W H THREADS -> ms a frame
  BRX2_RASTER_THREADS= "$1/bench/bench_raster" \
    --benchmark_filter="^BM_ReferenceScene/$2/$3/$4/real_time\$" --benchmark_format=csv \
    2> /dev/null | awk -F, '/^"BM_ReferenceScene/ { print $3 }'
}
demo() {  # BUILD THREADS -> ms a frame
  local t=""
  [ "$2" = 1 ] && t=1
  BRX2_HEADLESS=1 BRX2_RASTER_THREADS=$t "$1/bench/brx2-render-bench" --size 1024x768 \
    --frames 100 "$demo" 2>&1 | sed -n 's/.*: \([0-9]*\) frames in \([0-9]*\) ms.*/\2 \1/p' |
    awk '{ print $1 / $2 }'
}
engine() {  # BUILD N -> ms a frame
  BRX2_HEADLESS=1 "$1/bench/brx2-render-bench" --engine-frames "$2" --size 1024x768 --frames 50 2>&1 |
    sed -n 's/.* \([0-9]*\) frames in \([0-9.]*\) ms.*/\2 \1/p' | head -1 | awk '{ print $1 / $2 }'
}
run() {  # BUILD CONFIG
  set -- "$1" $2
  case "$2" in
    raster) raster "$1" "$3" "$4" "$5" ;;
    demo) demo "$1" "$3" ;;
    engine) engine "$1" "$3" ;;
  esac
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

configs=("raster 640 480 1" "raster 640 480 0" "raster 1024 768 1" "raster 1024 768 0"
         "demo 1" "demo 0" "engine 1024" "engine 4096")
declare -A a b p
loads=""
for ((r = 1; r <= rounds; r++)); do
  for c in "${configs[@]}"; do
    loads+=" $(load)"
    t=$(run "$other" "$c")
    o=$(run "$ours" "$c")
    a[$c]+=" $o"
    b[$c]+=" $t"
    p[$c]+=" $(awk -v o="$o" -v t="$t" 'BEGIN { print (o > 0) ? t / o : 0 }')"
  done
  echo "round $r of $rounds, load $(load)" >&2
done
loads+=" $(load)"
printf '%-22s %10s %10s %8s %13s\n' "what (threads 0 = all)" "ours ms" "other ms" ratio "ratio range"
for c in "${configs[@]}"; do
  lo=$(echo "${p[$c]}" | tr ' ' '\n' | grep . | sort -g | head -1)
  hi=$(echo "${p[$c]}" | tr ' ' '\n' | grep . | sort -g | tail -1)
  printf '%-22s %10.3f %10.3f %8.2f %6.2f-%-6.2f\n' "$c" "$(echo "${a[$c]}" | median)" \
    "$(echo "${b[$c]}" | median)" "$(echo "${p[$c]}" | median)" "$lo" "$hi"
done
echo "load over the runs: $(echo "$loads" | tr ' ' '\n' | grep . | sort -g | head -1) to $(echo "$loads" | tr ' ' '\n' | grep . | sort -g | tail -1), median $(echo "$loads" | median)"
