#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PKGS=(
  build-essential g++ cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6opengl6-dev
  qt6-translations-l10n
  # The test input method of the offscreen suites is a Qt platform plugin (tests/inputcontext).
  qt6-base-private-dev
  libgl-dev
  libharfbuzz-dev libharfbuzz-bin libfreetype-dev libfontconfig-dev fontconfig
  libcurl4-openssl-dev libssl-dev libtiff-dev libtiff-tools libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipaexfont fonts-ipafont
  libicu-dev
  locales
  poppler-utils imagemagick python3-ephem
  clang libclang-rt-14-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-xkb-dev libglib2.0-dev
  libice-dev libsm-dev
  xauth xvfb openbox
  # The input methods the window-manager suites type through (scripts/with-input-method.sh).
  dbus fcitx5 fcitx5-anthy fcitx5-frontend-qt6 ibus ibus-anthy python3-gi gir1.2-ibus-1.0
  cups printer-driver-cups-pdf libcups2-dev ghostscript
  libcairo2-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
