#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libbrotli-dev nlohmann-json3-dev libgtest-dev libgmock-dev libx11-dev
  xvfb xauth x11-utils xdotool dbus-x11 at-spi2-core webkit2gtk-driver libglib2.0-bin imagemagick x11-apps
  chromium chromium-headless-shell fonts-dejavu-core librsvg2-bin openbox wmctrl clang-format
)
# Node.js and npm come with the machine on some images; Debian's own otherwise.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front end's tools (playwright-core, ESLint, the test runner's flags) need Node.js 20.19 or newer.
node_version=$(node -p 'process.versions.node' 2>/dev/null || echo 0)
IFS=. read -r node_major node_minor _ <<< "$node_version"
if [ "$node_major" -lt 20 ] || { [ "$node_major" -eq 20 ] && [ "$node_minor" -lt 19 ]; }; then
  echo "Node.js $node_version is too old: install Node.js 20.19 or newer (for example the nodejs package" >&2
  echo "of NodeSource's Debian repository for Node.js 20 or 22), then run this again." >&2
  exit 1
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
