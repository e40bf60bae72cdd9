#!/usr/bin/env bash
# Installs what is missing, builds, and starts the host (with a private Xvfb when no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${ORVANE_BUILD_DIR:-build}
exec "$BUILD_DIR/kestrune/app/orvane" "$@"
