# Sourced by scripts/test.sh: coturn on 127.0.0.1 with TURN REST credentials (use-auth-secret)
# under a shared secret generated for this run. Exports ORVANE_TEST_TURN_URL,
# ORVANE_TEST_TURN_SECRET and ORVANE_TEST_TURN_SECRET_FILE. Needs: ORVANE_TEST_RUN_DIR, add_cleanup.

# A port free for both UDP and TCP on loopback.
orvane_free_port() {
  local p _
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 20000))
    if [ -z "$(ss -Htuln "sport = :$p" 2>/dev/null)" ]; then
      echo "$p"
      return
    fi
  done
  return 1
}

TURN_PORT=$(orvane_free_port)
TURN_RELAY_MIN=$(orvane_free_port)
TURN_DIR="$ORVANE_TEST_RUN_DIR/coturn"
mkdir -p "$TURN_DIR"
chmod 700 "$TURN_DIR"
ORVANE_TEST_TURN_SECRET_FILE="$TURN_DIR/secret"
(umask 077 && head -c 24 /dev/urandom | base64 | tr -d '/+=\n' >"$ORVANE_TEST_TURN_SECRET_FILE")
ORVANE_TEST_TURN_SECRET=$(cat "$ORVANE_TEST_TURN_SECRET_FILE")

# The secret goes into a private config file, not onto the command line.
(umask 077 && cat >"$TURN_DIR/turnserver.conf" <<CONF
listening-ip=127.0.0.1
relay-ip=127.0.0.1
listening-port=$TURN_PORT
min-port=$TURN_RELAY_MIN
max-port=$((TURN_RELAY_MIN + 200))
realm=orvane.test
use-auth-secret
static-auth-secret=$ORVANE_TEST_TURN_SECRET
fingerprint
no-tls
no-dtls
no-cli
no-multicast-peers
allow-loopback-peers
$(grep '^denied-peer-ip=' relay/coturn-peer-rules.conf)
# The tests' peers are all on loopback: the one exception to the rules above.
allowed-peer-ip=127.0.0.1
no-software-attribute
pidfile=$TURN_DIR/turnserver.pid
log-file=$TURN_DIR/turnserver.log
simple-log
CONF
)

turnserver -c "$TURN_DIR/turnserver.conf" >"$TURN_DIR/stdout.log" 2>&1 &
TURN_PID=$!
add_cleanup "kill $TURN_PID"
for _ in $(seq 1 100); do
  [ -n "$(ss -Hltn "sport = :$TURN_PORT" 2>/dev/null)" ] && break
  kill -0 "$TURN_PID" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$(ss -Hltn "sport = :$TURN_PORT" 2>/dev/null)" ]; then
  echo "services: coturn did not start; see $TURN_DIR" >&2
  cat "$TURN_DIR/stdout.log" >&2 || true
  exit 1
fi
export ORVANE_TEST_TURN_URL="turn:127.0.0.1:$TURN_PORT"
export ORVANE_TEST_TURN_SECRET ORVANE_TEST_TURN_SECRET_FILE
echo "services: coturn on 127.0.0.1:$TURN_PORT"
