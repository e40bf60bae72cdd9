#!/usr/bin/env bash
# Sanitizer passes for CI, each in its own build folder:
#  1. ThreadSanitizer over the unit tests of the concurrent parts (event streams, session core and
#     its threads) in build-tsan/ (or $ORVANE_TSAN_BUILD_DIR);
#  2. AddressSanitizer + UndefinedBehaviorSanitizer, with leak checks, over the unit tests in
#     build-asan/ (or $ORVANE_ASAN_BUILD_DIR).
# Any report fails the run. Usage: scripts/sanitize.sh [tsan|asan] (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${ORVANE_JOBS:-2}
TSAN_DIR=${ORVANE_TSAN_BUILD_DIR:-build-tsan}
ASAN_DIR=${ORVANE_ASAN_BUILD_DIR:-build-asan}
PASSES=${1:-tsan asan}

# Qt and GStreamer are not built with ThreadSanitizer, so only tests whose cross-thread hand-over
# is ours (mailboxes, event streams, locks, atomics, joined threads) give reports TSan can judge.
# Left out for that reason: the TURN fetcher test (its only other thread is QtNetwork's own HTTP
# thread, which hands replies back through Qt's posted events) and the WebRTC tests (GStreamer's
# streaming threads, GLib's futex locks, and Qt's queued calls into the session).
TSAN_TESTS=(kestrune_event_stream_test kestrune_session_parts_test kestrune_host_session_test
  tolvek_log_test tolvek_signaling_client_test ktn_capture_engine_test ktn_display_reconfig_watcher_test
  kestrune_portable_mode_test kestrune_input_unit)

configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE="$2" \
    -DORVANE_BENCH=OFF >/dev/null
}

# Names of the tests labelled "unit" that are built from a target of the same name.
unit_test_targets() {
  local dir=$1 targets
  targets=$(ninja -C "$dir" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p')
  (cd "$dir" && ctest -N -L unit) | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p' |
    while read -r name; do
      if grep -qx "$name" <<<"$targets"; then echo "$name"; fi
    done
}

tests_regex() {
  local IFS='|'
  echo "^($*)\$"
}

if [[ $PASSES == *tsan* ]]; then
  SECONDS=0
  configure "$TSAN_DIR" thread
  cmake --build "$TSAN_DIR" --target "${TSAN_TESTS[@]}" -j "$JOBS"
  built=$SECONDS
  # exitcode: a report fails the test even when the program itself ends well.
  (cd "$TSAN_DIR" &&
    TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 history_size=4" \
      ctest --output-on-failure --no-tests=error -R "$(tests_regex "${TSAN_TESTS[@]}")" -j "$JOBS")
  echo "sanitize: ThreadSanitizer: ${#TSAN_TESTS[@]} test programs, build ${built}s, run $((SECONDS - built))s"
fi

if [[ $PASSES == *asan* ]]; then
  SECONDS=0
  configure "$ASAN_DIR" address,undefined
  mapfile -t ASAN_TESTS < <(unit_test_targets "$ASAN_DIR")
  cmake --build "$ASAN_DIR" --target "${ASAN_TESTS[@]}" -j "$JOBS"
  built=$SECONDS
  # Tests that set LSAN_OPTIONS themselves (with their own suppressions) keep theirs.
  (cd "$ASAN_DIR" &&
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitize-lsan.supp:print_suppressions=0" \
      ctest --output-on-failure --no-tests=error -L unit -j "$JOBS")
  echo "sanitize: Address+UndefinedBehaviorSanitizer: ${#ASAN_TESTS[@]} test programs, build ${built}s," \
    "run $((SECONDS - built))s"
fi
