#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $ORVANE_FUZZ_BUILD_DIR) and runs
# each one, two at a time (ORVANE_JOBS). Exits non-zero when any target crashes; the input that did
# it is kept in <build dir>/artifacts/.
#   scripts/fuzz.sh [seconds]       each target for that long (default 30; CI)
#   scripts/fuzz.sh --runs N [--max-time S] [--only a,b]
#                                   the long form: each target until N executions (or S seconds),
#                                   at low priority (nice 19); prints executions and time per target
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=30
RUNS=
MAX_TIME=0
ONLY=
while (($#)); do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --max-time) MAX_TIME=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    [0-9]*) SECONDS_PER_TARGET=$1; shift ;;
    *) echo "usage: scripts/fuzz.sh [seconds] | --runs N [--max-time S] [--only a,b]" >&2; exit 2 ;;
  esac
done
BUILD_DIR=${ORVANE_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${ORVANE_JOBS:-2}
TARGETS=(signal_message input_message host_message local_auth_frame pairing_parse ice_servers_response appcast
  relay_http_request relay_config sdp_munging)
if [ -n "$ONLY" ]; then IFS=, read -r -a TARGETS <<<"$ONLY"; fi
if [ -n "$RUNS" ]; then
  # At nice 19 on a busy machine a unit can wait for the CPU for many seconds: only a unit that
  # takes minutes counts as a hang there (a single unit of any target takes milliseconds).
  LIMITS=(-runs="$RUNS" -max_total_time="$MAX_TIME" -timeout=120)
  NICE=(nice -n 19)
else
  LIMITS=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10)
  NICE=()
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target orvane_fuzzers -j "$JOBS"

ARTIFACTS="$BUILD_DIR/artifacts"
mkdir -p "$ARTIFACTS"
# Leaks are reported but Qt's process-lifetime caches are not ours to fix.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local target=$1
  local work="fuzz/corpus-run/$target"
  mkdir -p "$work"
  local start=$SECONDS status=0 dict=fuzz/json.dict
  # A target whose input is not JSON brings its own tokens.
  if [ -f "fuzz/$target.dict" ]; then dict="fuzz/$target.dict"; fi
  "${NICE[@]}" "$BUILD_DIR/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" \
    -dict="$dict" "${LIMITS[@]}" -max_len=4096 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$target-" \
    >"$BUILD_DIR/fuzz-$target.log" 2>&1 || status=$?
  echo "$((SECONDS - start))" >"$BUILD_DIR/fuzz-$target.seconds"
  return "$status"
}

failed=()
pids=()
names=()
wait_batch() {
  local i
  for i in "${!pids[@]}"; do
    if wait "${pids[i]}"; then
      echo "fuzz ${names[i]}: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD_DIR/fuzz-${names[i]}.log" | grep -o '[0-9]*$') runs in $(cat "$BUILD_DIR/fuzz-${names[i]}.seconds") s, corpus $(ls "fuzz/corpus-run/${names[i]}" | wc -l))"
    else
      echo "fuzz ${names[i]}: FAILED, log follows"
      tail -n 60 "$BUILD_DIR/fuzz-${names[i]}.log"
      failed+=("${names[i]}")
    fi
  done
  pids=()
  names=()
}

for target in "${TARGETS[@]}"; do
  run_one "$target" &
  pids+=($!)
  names+=("$target")
  if ((${#pids[@]} >= JOBS)); then wait_batch; fi
done
wait_batch

if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
if [ -n "$RUNS" ]; then
  echo "fuzzing: ${#TARGETS[@]} targets, up to $RUNS runs each, no crash"
else
  echo "fuzzing: ${#TARGETS[@]} targets, ${SECONDS_PER_TARGET}s each, no crash"
fi
