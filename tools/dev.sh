#!/usr/bin/env bash
# Set-up, build and test entry point.
#   tools/dev.sh main   install what is missing, build, install the plugin, run the main job
#   tools/dev.sh test [STEP...]
#                       install what is missing, then the test steps (all of them when none
#                       is named; this is what CI runs):
#                         release  build ./build and run every test
#                         package  the Debian package from ./build, unpacked and loaded
#                         asan     every test again with AddressSanitizer, LeakSanitizer and
#                                  UndefinedBehaviorSanitizer (./build-asan)
#                         tsan     the threading tests with ThreadSanitizer (./build-tsan)
#                         fuzz     each fuzz target for FUZZ_SECONDS (default 30) with
#                                  libFuzzer (./build-fuzz)
#                         soak     the soak host over every sample rate (./build): short
#                                  replays of seeds that once failed, then SOAK_RANDOM
#                                  (default 3) random seeds, SOAK_SECONDS (default 30) each
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

PKGS=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libcairo2-dev libx11-dev libxtst-dev libstb-dev libsndfile1-dev
      xvfb xauth clang libclang-rt-14-dev valgrind dpkg-dev file)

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

# A sanitizer report is a failure: UBSan stops at the first finding (-fno-sanitize-recover)
# and every sanitizer exits non-zero, which fails the test that ran into it.
# Sanitizer builds use -O1 (half the compile time of -O2, the usual level for them) and
# build no benchmarks.
SAN_FLAGS=(-DCMAKE_C_FLAGS=-fno-sanitize-recover=all -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all -DMV_BENCH=OFF
           -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG"
           -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG")
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
# use_tls=0: this toolchain's LeakSanitizer misreads the dynamic thread-local storage of
# libraries loaded at run time on this C library and crashes in its own scan (a tracer
# segfault, not a finding); without the scan it can only report more, never less.
export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0:use_tls=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
TSAN_TARGETS=(plugin_threading_test plugin_soak_test)
FUZZ_TARGETS=(state text events preset)
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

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

step_release() {
  build build
  (cd build && ctest --output-on-failure -j "$JOBS")
}

# The Debian package is made from ./build, unpacked into a scratch folder (no root, no
# system change), and its own mv520tx must find and load the plugin there.
step_package() {
  build build
  (cd build && rm -f mv520tx_*.deb && cpack -G DEB >/dev/null)
  local debs=(build/mv520tx_*_amd64.deb)
  [ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "no single mv520tx_<version>_amd64.deb"; return 1; }
  local deb=${debs[0]} dir=$ROOT/build/package-check
  echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "no dependencies generated"; return 1; }
  rm -rf "$dir" && mkdir -p "$dir" && dpkg-deb -x "$deb" "$dir"
  local f
  for f in usr/lib/clap/mv520tx.clap usr/bin/mv520tx usr/share/doc/mv520tx/README.md; do
    [ -f "$dir/$f" ] || { echo "missing in the package: /$f"; return 1; }
  done
  local info
  info=$("$dir/usr/bin/mv520tx" info)
  grep -qx "plugin  *$dir/usr/lib/clap/mv520tx.clap" <<<"$info" || { echo "$info" | head -3; return 1; }
  grep -q '^parameters  *[0-9]' <<<"$info"
  "$dir/usr/bin/mv520tx" info --plugin "$dir/usr/lib/clap/mv520tx.clap" >/dev/null
  echo "package: plugin and mv520tx load from the unpacked package"
}

step_asan() {
  build build-asan -DMV_SANITIZE=address,undefined "${SAN_FLAGS[@]}"
  (cd build-asan && ctest --output-on-failure -j "$JOBS")
}

# Only the programs that hold tests labelled "threading" are built here.
step_tsan() {
  cmake -S "$ROOT" -B build-tsan -DMV_SANITIZE=thread "${SAN_FLAGS[@]}" >/dev/null
  cmake --build build-tsan -j "$JOBS" --target "${TSAN_TARGETS[@]}"
  (cd build-tsan && ctest --output-on-failure -j "$JOBS" -L threading --no-tests=error)
}

# Each fuzzer starts from the seed corpus in tests/fuzz/corpus/<target> (read only) and
# keeps what it finds in build-fuzz/corpus/<target>; a crash input lands in
# build-fuzz/artifacts/. They run side by side.
step_fuzz() {
  CC=clang CXX=clang++ cmake -S "$ROOT" -B build-fuzz -DMV_FUZZ=ON \
    -DMV_SANITIZE=address,undefined,fuzzer-no-link "${SAN_FLAGS[@]}" >/dev/null
  cmake --build build-fuzz -j "$JOBS" --target fuzzers
  mkdir -p build-fuzz/artifacts
  local pids=() t rc=0
  for t in "${FUZZ_TARGETS[@]}"; do
    mkdir -p "build-fuzz/corpus/$t"
    build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=60 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
      "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"build-fuzz/fuzz_$t.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    t=${FUZZ_TARGETS[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/fuzz_$t.log" | awk '{print $2}') runs, no finding"
    else
      echo "fuzz $t FAILED; log build-fuzz/fuzz_$t.log:"; tail -n 60 "build-fuzz/fuzz_$t.log"; rc=1
    fi
  done
  return $rc
}

# The soak host over every sample rate, one seed after another. The replayed seeds once
# failed in long runs; their failing moments are pinned by tests of their own, and here
# they run their first SOAK_SECONDS again. The random seeds are printed before they run,
# and a failure repeats the command that replays it.
SOAK_REPLAY=(15386 40404 9090 271)
SOAK_RANDOM=${SOAK_RANDOM:-3}
SOAK_SECONDS=${SOAK_SECONDS:-30}
step_soak() {
  build build
  local seeds=("${SOAK_REPLAY[@]}") s rc=0
  for _ in $(seq "$SOAK_RANDOM"); do seeds+=("$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"); done
  echo "soak seeds: ${seeds[*]} ($SOAK_SECONDS s each, every rate)"
  for s in "${seeds[@]}"; do
    local cmd="MV_SOAK_SEED=$s MV_SOAK_SECONDS=$SOAK_SECONDS MV_SOAK_RATES=all build/tests/plugin_soak_test"
    echo "--- soak seed $s"
    if ! env MV_SOAK_SEED="$s" MV_SOAK_SECONDS="$SOAK_SECONDS" MV_SOAK_RATES=all \
        build/tests/plugin_soak_test --gtest_brief=1; then
      echo "soak seed $s FAILED; replay: $cmd"
      rc=1
    fi
  done
  return $rc
}

# Every step runs even when an earlier one failed, so one run shows all that is wrong; the
# command fails when any step did.
cmd_test() {
  local steps=("$@") s t0 report=() failed=0
  ((${#steps[@]})) || steps=(release package asan tsan fuzz soak)
  for s in "${steps[@]}"; do
    declare -F "step_$s" >/dev/null || { echo "unknown test step: $s" >&2; exit 2; }
  done
  install_deps
  start_x
  for s in "${steps[@]}"; do
    echo "=== test step $s"
    t0=$SECONDS
    # A subshell of its own, outside any condition, so that errexit holds inside the step.
    set +e
    ( set -e; "step_$s" )
    local rc=$?
    set -e
    if ((rc == 0)); then
      report+=("$(printf '%-8s %5d s  passed' "$s" $((SECONDS - t0)))")
    else
      report+=("$(printf '%-8s %5d s  FAILED' "$s" $((SECONDS - t0)))")
      failed=1
    fi
  done
  echo "=== test steps"
  printf '%s\n' "${report[@]}"
  local nfail; nfail=$(printf '%s\n' "${report[@]}" | grep -c 'FAILED$' || true)
  echo "steps: $((${#report[@]} - nfail)) passed, $nfail failed"
  return $failed
}

case "${1:-}" in
  main) shift; cmd_main "$@" ;;
  test) shift; cmd_test "$@" ;;
  *) echo "usage: tools/dev.sh main|test" >&2; exit 2 ;;
esac
