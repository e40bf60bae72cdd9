# Sourced by scripts/test.sh: a private session D-Bus with gnome-keyring's Secret Service on it,
# whose login keyring is created and unlocked without a prompt. Exports DBUS_SESSION_BUS_ADDRESS,
# ORVANE_TEST_KEYRING=1 (the keychain tests refuse to run against any other keyring) and
# ORVANE_TEST_KEYRING_PASSWORD_FILE.
# Needs: ORVANE_TEST_RUN_DIR, add_cleanup.
KEYRING_DIR="$ORVANE_TEST_RUN_DIR/keyring"
mkdir -p "$KEYRING_DIR/home" "$KEYRING_DIR/data" "$KEYRING_DIR/config" "$KEYRING_DIR/runtime"
chmod 700 "$KEYRING_DIR/runtime"

# The bus and the daemon (and anything the bus activates) see only the private folders, so the
# user's own keyring is never touched, and no DISPLAY: with one the prompter waits forever.
keyring_env=(env -u DISPLAY -u WAYLAND_DISPLAY
  HOME="$KEYRING_DIR/home" XDG_DATA_HOME="$KEYRING_DIR/data"
  XDG_CONFIG_HOME="$KEYRING_DIR/config" XDG_RUNTIME_DIR="$KEYRING_DIR/runtime")

KEYRING_BUS="unix:path=$KEYRING_DIR/runtime/bus"
"${keyring_env[@]}" dbus-daemon --session --nofork --nopidfile --address="$KEYRING_BUS" \
  >"$KEYRING_DIR/bus.log" 2>&1 &
KEYRING_BUS_PID=$!
add_cleanup "kill $KEYRING_BUS_PID"
for _ in $(seq 1 100); do
  [ -S "$KEYRING_DIR/runtime/bus" ] && break
  sleep 0.05
done

# --unlock reads the password from stdin; on first use it creates the login keyring with it. The
# password stays in the private folder: tests lock the keyring and unlock it again with it.
export ORVANE_TEST_KEYRING_PASSWORD_FILE="$KEYRING_DIR/password"
(umask 077 && head -c 18 /dev/urandom | base64 | tr -d '\n' >"$ORVANE_TEST_KEYRING_PASSWORD_FILE")
"${keyring_env[@]}" DBUS_SESSION_BUS_ADDRESS="$KEYRING_BUS" \
  gnome-keyring-daemon --foreground --unlock --components=secrets \
  <"$ORVANE_TEST_KEYRING_PASSWORD_FILE" >"$KEYRING_DIR/daemon.log" 2>&1 &
KEYRING_PID=$!
add_cleanup "kill $KEYRING_PID"

export DBUS_SESSION_BUS_ADDRESS="$KEYRING_BUS"
keyring_ready=""
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true"; then
    keyring_ready=1
    break
  fi
  sleep 0.05
done
if [ -z "$keyring_ready" ]; then
  echo "services: gnome-keyring did not come up on the private session bus" >&2
  cat "$KEYRING_DIR/daemon.log" >&2
  exit 1
fi
# One write and read proves the login keyring exists and is unlocked (no prompt pending).
if ! printf probe | env -u DISPLAY timeout 10 secret-tool store --label="orvane test probe" \
  orvane-test probe ||
  [ "$(env -u DISPLAY timeout 10 secret-tool lookup orvane-test probe)" != probe ]; then
  echo "services: the private login keyring is not usable" >&2
  cat "$KEYRING_DIR/daemon.log" >&2
  exit 1
fi
env -u DISPLAY timeout 10 secret-tool clear orvane-test probe
export ORVANE_TEST_KEYRING=1
echo "services: gnome-keyring on $DBUS_SESSION_BUS_ADDRESS"
