# Sourced by scripts/test.sh: systemd-logind on the private system bus of 20-avahi.sh, for the
# portable-mode tests (inhibitors). Exports ORVANE_TEST_LOGIND=1 when it runs.
# logind needs no systemd as PID 1 for inhibitors; it runs in a mount namespace of its own with
# an empty /run/systemd and a logind.conf that leaves VTs, power keys and the lid alone, and logs
# to its own file. Needs root (like avahi-daemon) and the private bus; otherwise the tests that
# need it say so.
# Needs: ORVANE_TEST_RUN_DIR, add_cleanup, DBUS_SYSTEM_BUS_ADDRESS from 20-avahi.sh.

orvane_start_logind() {
  local dir="$ORVANE_TEST_RUN_DIR/logind" pid binary
  binary=$(command -v systemd-logind || echo /lib/systemd/systemd-logind)
  if [ ! -x "$binary" ]; then
    echo "services: systemd-logind is not installed; portable-mode logind tests will fail" >&2
    return
  fi
  mkdir -p "$dir"
  cat >"$dir/logind.conf" <<EOF2
[Login]
NAutoVTs=0
ReserveVT=0
KillUserProcesses=no
HandlePowerKey=ignore
HandleSuspendKey=ignore
HandleHibernateKey=ignore
HandleLidSwitch=ignore
HandleLidSwitchExternalPower=ignore
HandleLidSwitchDocked=ignore
IdleAction=ignore
EOF2
  # Drop-in folders of the machine must not change the settings above.
  local dropins=""
  [ -d /etc/systemd/logind.conf.d ] && dropins="mount -t tmpfs tmpfs /etc/systemd/logind.conf.d &&"
  DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" SYSTEMD_LOG_TARGET=console SYSTEMD_LOG_LEVEL=info \
    unshare --mount sh -c "mount -t tmpfs tmpfs /run/systemd && mount --bind '$dir/logind.conf' \
      /etc/systemd/logind.conf && $dropins exec \"\$@\"" logind "$binary" >"$dir/logind.log" 2>&1 &
  pid=$!
  add_cleanup "kill $pid"
  for _ in $(seq 1 100); do
    if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 2>/dev/null | grep -q "boolean true"; then
      export ORVANE_TEST_LOGIND=1
      echo "services: systemd-logind on $DBUS_SYSTEM_BUS_ADDRESS"
      return
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "services: systemd-logind did not start:" >&2
  cat "$dir/logind.log" >&2
}

if [ "$(id -u)" -ne 0 ]; then
  echo "services: systemd-logind needs root; portable-mode logind tests will skip" >&2
elif [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || [[ "$DBUS_SYSTEM_BUS_ADDRESS" != *"$ORVANE_TEST_RUN_DIR"* ]]; then
  # Never on the machine's own system bus.
  echo "services: no private system bus; portable-mode logind tests will skip" >&2
else
  orvane_start_logind
fi
