# Sourced by bench/run.sh and bench/network.sh: where the streaming benchmarks find their pieces
# in build folder $1, and where the raw figures go (ORVANE_BENCH_OUT, default <build>/bench/$2).
orvane_bench_env() {
  local build=$PWD/$1
  export ORVANE_BIN=${ORVANE_BIN:-$build/kestrune/app/orvane}
  export ORVANE_BENCH_PATTERN=$build/bench/stream/stream_pattern
  export ORVANE_BENCH_REFERENCE=$build/bench/stream/stream_reference
  export ORVANE_BENCH_PLUGIN_DIR=$build/bench/stream
  export ORVANE_BENCH_INPUT=$build/bench/input_bench
  export ORVANE_BENCH_OUT=${ORVANE_BENCH_OUT:-$build/bench/$2}
  echo "machine: $(nproc) cores, $(uname -r); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
}
