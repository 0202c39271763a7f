#!/usr/bin/env bash
# Set-up and build of the project.
#   ./build.sh run    install what is missing, build the optimised build, write the demo data,
#                     run the game on it (in a window, headless without a display)
#   ./build.sh test   install what is missing, build the test build (sanitizers), run CTest
#   ./build.sh menu   the run build, the demo data when missing, the demo menu in a window
#   ./build.sh fuzz [seconds]   build the libFuzzer targets with clang, run each (default 600 s)
#   ./build.sh fuzz SECONDS TARGET...   the same for the targets named only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsdl2-dev libopenal-dev libjpeg-dev libpng-dev zlib1g-dev zip unzip imagemagick)

# Locale definitions: tests build a decimal-comma locale to check that data reads ignore it.
PACKAGES+=(locales)
# libcrypto's SHA-256, which checks downloaded components.
PACKAGES+=(libssl-dev)
# The music library's MIDI player: FluidSynth and the General MIDI sound font it plays with.
PACKAGES+=(libfluidsynth-dev timgm6mb-soundfont)
# Only the fuzz command needs these.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 4; }

case "${1:-}" in
  run)
    install_missing
    cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRX2_TESTS=OFF
    cmake --build build/run -j "$(jobs)"
    shift
    build/run/tools/datakit/brx2-datakit demo build/run/demo
    # In a window when there is a display (started alone the game goes full screen), else
    # headless; BRX2_HEADLESS=1 asks for headless. Further arguments go to the game, such as
    # --max-frames N.
    mode=--headless
    if [ -z "${BRX2_HEADLESS:-}" ] || [ "${BRX2_HEADLESS}" = 0 ]; then
      if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        mode=--window
      fi
    fi
    exec build/run/game/brx2 --data build/run/demo "$mode" "$@"
    ;;
  menu)
    # The demo menu through brx2-menuview until its QUIT button, Escape or the window's close
    # (headless a few frames when there is no display); further arguments go to the viewer.
    install_missing
    cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRX2_TESTS=OFF
    cmake --build build/run -j "$(jobs)"
    shift
    if [ ! -f build/run/demo/menu/menu.csv ]; then
      build/run/tools/datakit/brx2-datakit demo build/run/demo
    fi
    exec build/run/tools/menuview/brx2-menuview "$@" build/run/demo/menu
    ;;
  test)
    install_missing
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRX2_SANITIZE=ON
    cmake --build build/test -j "$(jobs)"
    cd build/test
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$(jobs)" --timeout 300
    ;;
  fuzz)
    # Each target runs in parallel for the given time on its corpus (build/fuzz/corpus/<t>,
    # started from the seeds and the committed regressions); a finding lands in
    # build/fuzz/artifacts/<t>/ and the command fails.
    install_missing "${FUZZ_PACKAGES[@]}"
    seconds="${2:-600}"
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBRX2_FUZZ=ON -DBRX2_TESTS=OFF -DBRX2_BENCH=OFF
    cmake --build build/fuzz -j "$(jobs)" --target fuzz_all
    targets=$(sed -n 's/^set(BRX2_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)
    if [ $# -gt 2 ]; then
      shift 2
      for t in "$@"; do
        [[ " $targets " == *" $t "* ]] || { echo "no fuzz target '$t' (targets: $targets)" >&2; exit 2; }
      done
      targets="$*"
    fi
    declare -A pids
    for t in $targets; do
      mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
      dirs=("build/fuzz/corpus/$t" "build/fuzz/fuzz/seeds/$t")
      [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
      BRX2_HEADLESS=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t/" "${dirs[@]}" \
        > "build/fuzz/$t.log" 2>&1 &
      pids[$t]=$!
    done
    failed=0
    for t in $targets; do
      if wait "${pids[$t]}"; then
        echo "fuzz $t: clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' \
          "build/fuzz/$t.log" | grep -o '[0-9]*$') runs)"
      else
        echo "fuzz $t: FAILED, see build/fuzz/$t.log and build/fuzz/artifacts/$t/"
        failed=1
      fi
    done
    exit $failed
    ;;
  *)
    echo "usage: $0 run|test|menu|fuzz [seconds]" >&2
    exit 2
    ;;
esac
