#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Orvane needs.
# Idempotent: packages already present are skipped without touching apt.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev git
  # Qt 6 core, widgets, network, websockets, D-Bus; coroutines; keychain
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-l10n-tools qt6-translations-l10n
  qcoro-qt6-dev qtkeychain-qt6-dev libgl-dev
  # wire formats, pixels, QR
  nlohmann-json3-dev libyuv-dev libqrencode-dev
  # GStreamer WebRTC stack
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-nice gstreamer1.0-x gstreamer1.0-tools libnice-dev
  # X11
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-xfixes0-dev libxcb-damage0-dev
  libxcb-keysyms1-dev libxcb-dpms0-dev libxcb-util-dev libxcb-xkb-dev libxkbcommon-x11-dev
  xvfb x11-xserver-utils x11-utils x11-xkb-utils xdotool xsel
  # DNS-SD, D-Bus, keyring
  libavahi-client-dev avahi-daemon avahi-utils dbus dbus-x11 gnome-keyring libsecret-tools
  # tests, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev coturn openssl chromium zbar-tools
  fonts-noto-cjk fonts-dejavu-core procps iproute2 nftables psmisc curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js (for the browser tests' Playwright driver) ships with the machine image; Debian's
# nodejs package conflicts with it, so it is only installed where no node exists at all.
if ! command -v node >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
