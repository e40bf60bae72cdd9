# Sourced by scripts/test.sh: a private Xvfb (RandR, SHM, XTEST) exported as DISPLAY.
# Needs: ORVANE_TEST_RUN_DIR, add_cleanup.
orvane_free_display() {
  local n
  for n in $(seq 90 150); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
  done
  return 1
}
XVFB_NUM=$(orvane_free_display)
Xvfb ":$XVFB_NUM" -screen 0 1920x1080x24 -noreset -nolisten tcp +extension RANDR \
  >"$ORVANE_TEST_RUN_DIR/xvfb.log" 2>&1 &
XVFB_PID=$!
add_cleanup "kill $XVFB_PID"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$XVFB_NUM" ] && break
  sleep 0.05
done
export DISPLAY=":$XVFB_NUM"
echo "services: Xvfb on $DISPLAY"
