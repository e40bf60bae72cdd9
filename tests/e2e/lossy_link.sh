#!/usr/bin/env bash
# Runs a command in a private network namespace whose loopback drops ORVANE_LOSS_PER_MILLE
# (default 50) of every 1000 UDP packets at random, and tells it so in ORVANE_LOSSY_LINK.
# Exits 77 (a skip for ctest) when no namespace can be made here (not root, no nftables).
set -euo pipefail
cd "$(dirname "$0")/../.."
loss=${ORVANE_LOSS_PER_MILLE:-50}
if [ -z "${ORVANE_IN_NETNS:-}" ]; then
  if ! command -v nft >/dev/null 2>&1; then
    echo "skipped: nftables (nft) is not installed" >&2
    exit 77
  fi
  if ! unshare -n true 2>/dev/null; then
    echo "skipped: cannot make a network namespace here (unshare -n needs root)" >&2
    exit 77
  fi
  exec unshare -n env ORVANE_IN_NETNS=1 bash "$0" "$@"
fi
# shellcheck source=../../scripts/lib/impaired_link.sh
source scripts/lib/impaired_link.sh
orvane_link_prepare
orvane_link_set - "$loss"
export ORVANE_LOSSY_LINK=$loss
exec "$@"
