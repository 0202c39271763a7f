#!/usr/bin/env bash
# Set-up and build of the project.
#   ./build.sh run    install what is missing, build the optimised build, run the game
#   ./build.sh test   install what is missing, build the test build (sanitizers), run CTest
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsdl2-dev libopenal-dev libjpeg-dev libpng-dev zlib1g-dev zip unzip imagemagick)

# Locale definitions: tests build a decimal-comma locale to check that data reads ignore it.
PACKAGES+=(locales)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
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
    if [ -x build/run/game/brx2 ] && [ -x build/run/tools/datakit/brx2-datakit ]; then
      build/run/tools/datakit/brx2-datakit build/run/demo
      shift
      exec build/run/game/brx2 --data build/run/demo "$@"
    fi
    echo "built (the game program is not part of the tree yet):"
    find build/run -maxdepth 4 -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
      -not -path '*/CMakeFiles/*' -not -name '*.sh' | sort
    ;;
  test)
    install_missing
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRX2_SANITIZE=ON
    cmake --build build/test -j "$(jobs)"
    cd build/test
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$(jobs)" --timeout 300
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
