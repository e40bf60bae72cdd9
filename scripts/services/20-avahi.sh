# Sourced by scripts/test.sh: a private system D-Bus and an avahi-daemon publishing only on lo.
# Exports DBUS_SYSTEM_BUS_ADDRESS, which both avahi-daemon and the Avahi client library read.
# Needs: ORVANE_TEST_RUN_DIR, add_cleanup. avahi-daemon must run as root (fixed pid file and
# socket under /run/avahi-daemon); without root nothing starts and the DNS-SD tests say so.

orvane_start_avahi() {
  local dir="$ORVANE_TEST_RUN_DIR/avahi" pid
  mkdir -p "$dir"

  cat >"$dir/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
  pid=$!
  add_cleanup "kill $pid"
  for _ in $(seq 1 100); do
    [ -S "$dir/system_bus_socket" ] && break
    sleep 0.05
  done
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system_bus_socket"

  cat >"$dir/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
  # The pid file and socket paths are fixed; a private mount namespace with its own
  # /run/avahi-daemon lets this daemon run beside a system one or another test run.
  # lo needs no MULTICAST flag: avahi accepts loopback interfaces as they are.
  mkdir -p /run/avahi-daemon
  unshare --mount sh -c 'mount -t tmpfs tmpfs /run/avahi-daemon && exec "$@"' avahi \
    avahi-daemon -f "$dir/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits \
    --no-proc-title >"$dir/avahi.log" 2>&1 &
  pid=$!
  add_cleanup "kill $pid"
  for _ in $(seq 1 200); do
    grep -q "Server startup complete" "$dir/avahi.log" 2>/dev/null && break
    sleep 0.05
  done
  if grep -q "Server startup complete" "$dir/avahi.log"; then
    echo "services: avahi-daemon on lo, system bus $DBUS_SYSTEM_BUS_ADDRESS"
  else
    echo "services: avahi-daemon did not start:" >&2
    cat "$dir/avahi.log" >&2
  fi
}

if [ "$(id -u)" -eq 0 ]; then
  orvane_start_avahi
else
  echo "services: avahi-daemon needs root; DNS-SD tests will skip" >&2
fi
