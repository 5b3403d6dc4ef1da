#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages.
# Idempotent: packages already present are left alone; the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev libgtest-dev
  # end-to-end tests: X server, window manager, input, window inspection, screenshots, session bus
  xvfb xauth openbox xdotool wmctrl x11-utils imagemagick dbus dbus-x11 libglib2.0-bin
  python3 python3-gi gir1.2-glib-2.0 curl
  # downloads suite: a server that sends brotli-coded bodies
  python3-brotli
  # the Wayland suite: a headless compositor, and the accessibility bus that presses title-bar buttons
  weston at-spi2-core gir1.2-atspi-2.0
  # page-script tests
  chromium
)
# benchmarks only, asked for by their run scripts: ./scripts/install-deps.sh --bench
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libsimdjson-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)

if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
