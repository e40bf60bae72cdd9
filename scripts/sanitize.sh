#!/usr/bin/env bash
# Sanitizer passes for CI, each in its own build folder:
#  1. ThreadSanitizer over the unit tests of the concurrent parts (event streams, session core and
#     its threads) in build-tsan/ (or $ORVANE_TSAN_BUILD_DIR);
#  2. AddressSanitizer + UndefinedBehaviorSanitizer, with leak checks, over the unit and
#     integration tests in build-asan/ (or $ORVANE_ASAN_BUILD_DIR), with the services of
#     scripts/services/ up (Xvfb, avahi, keyring, coturn, logind, and the relay built with the
#     sanitizers too).
# Any report fails the run, also one from a process a test starts or from the relay: reports go
# to files, listed at the end. Usage: scripts/sanitize.sh [tsan|asan] (default: both)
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

# Targets that build the tests labelled $2: a test is named after its program, or after its
# program and a case ("kestrune_lan_discovery_test.WithoutASystemBus..."). Node tests have none.
test_targets() {
  local dir=$1 label=$2 targets
  targets=$(ninja -C "$dir" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p')
  (cd "$dir" && ctest -N -L "$label") | sed -n 's/^ *Test *#[0-9]*: \([A-Za-z0-9_]*\).*$/\1/p' | sort -u |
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
  mapfile -t ASAN_TESTS < <(test_targets "$ASAN_DIR" 'unit|integration')
  # The relay runs as a service for the integration tests: sanitized as well.
  cmake --build "$ASAN_DIR" --target "${ASAN_TESTS[@]}" orvane-relay -j "$JOBS"
  built=$SECONDS
  REPORTS=$ROOT/$ASAN_DIR/sanitizer-reports
  rm -rf "$REPORTS"
  mkdir -p "$REPORTS"
  # Every sanitized process writes its reports to $REPORTS/<kind>.<pid>: the tests themselves
  # (which also fail), the programs they start and the relay, whose exit nobody else checks.
  # Tests that set ASAN_OPTIONS/LSAN_OPTIONS themselves (the WebRTC tests, with their own
  # suppressions) keep theirs and report on stderr, failing the test.
  # Full malloc stacks, so that leak suppressions can match frames below GLib and Qt.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:fast_unwind_on_malloc=0:log_path=$REPORTS/asan"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$REPORTS/ubsan"
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitize-lsan.supp:print_suppressions=0"
  (
    export ORVANE_BUILD_DIR=$ASAN_DIR
    # shellcheck source=lib/run_dir.sh
    source scripts/lib/run_dir.sh
    orvane_run_dir_begin orvane-sanitize
    orvane_start_services
    cd "$ASAN_DIR"
    status=0
    ctest --output-on-failure --no-tests=error -L 'unit|integration' -j "$JOBS" || status=$?
    # Stops the services now, so that the relay's exit reports are in before they are counted.
    orvane_run_dir_end
    trap - EXIT
    exit "$status"
  ) && status=0 || status=$?
  shopt -s nullglob
  reports=("$REPORTS"/*)
  shopt -u nullglob
  if ((${#reports[@]})); then
    for report in "${reports[@]}"; do
      echo "sanitizer report $report:"
      cat "$report"
    done
    status=1
  fi
  echo "sanitize: Address+UndefinedBehaviorSanitizer: ${#ASAN_TESTS[@]} test programs (unit and integration)," \
    "build ${built}s, run $((SECONDS - built))s, ${#reports[@]} sanitizer reports"
  [ "$status" -eq 0 ]
fi
