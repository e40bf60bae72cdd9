# Sourced by the test and soak runners: a private run folder exported as ORVANE_TEST_RUN_DIR
# (services, sockets, HOME and XDG folders live there), and add_cleanup "<command>" to register
# a stop command; cleanups run in reverse order on exit, then the folder is removed.
# Usage: orvane_run_dir_begin <mktemp name prefix>; then orvane_start_services for every
# real component the tests use.
orvane_run_dir_begin() {
  export ORVANE_TEST_RUN_DIR
  ORVANE_TEST_RUN_DIR=$(mktemp -d "/tmp/$1.XXXXXX")
  CLEANUPS=()
  trap orvane_run_dir_end EXIT
}
orvane_run_dir_end() {
  local i
  for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[i]}" || true; done
  rm -rf "$ORVANE_TEST_RUN_DIR"
}
add_cleanup() { CLEANUPS+=("$1"); }
# Sources every scripts/services/NN-name.sh in order; each starts one component on loopback and
# registers its stop with add_cleanup. Run from the repository root.
orvane_start_services() {
  local svc
  for svc in scripts/services/*.sh; do
    [ -e "$svc" ] || continue
    # shellcheck source=/dev/null
    source "$svc"
  done
}
