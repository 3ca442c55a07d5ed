#!/usr/bin/env bash
# Set-up, build and test entry point.
#   tools/dev.sh main   install what is missing, build, install the plugin, run the main job
#   tools/dev.sh test   install what is missing, build, run every test (threading tests also
#                       under ThreadSanitizer, in build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

PKGS=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libcairo2-dev libx11-dev libxtst-dev libstb-dev libsndfile1-dev
      xvfb xauth clang libclang-rt-14-dev valgrind)

install_deps() {
  local missing=()
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

build() { # build DIR [cmake args...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# Editor tests need an X server; start a private Xvfb unless one is given.
start_x() {
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    local n=99
    while [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
    Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
    export DISPLAY=:$n
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
}

cmd_main() {
  install_deps
  build build
  cmake --install build >/dev/null
  if [ -x build/tools/mv520tx ]; then
    # Default: the built-in bass phrase through the plugin into ./mv520tx-render.wav.
    if (($#)); then build/tools/mv520tx "$@"; else build/tools/mv520tx render --force; fi
  fi
}

cmd_test() {
  install_deps
  start_x
  build build
  (cd build && ctest --output-on-failure -j "$JOBS")
  # The tests labelled "threading" once more under ThreadSanitizer.
  build build-tsan -DMV_SANITIZE=thread -DMV_BENCH=OFF
  (cd build-tsan && ctest --output-on-failure -j "$JOBS" -L threading)
}

case "${1:-}" in
  main) shift; cmd_main "$@" ;;
  test) shift; cmd_test "$@" ;;
  *) echo "usage: tools/dev.sh main|test" >&2; exit 2 ;;
esac
