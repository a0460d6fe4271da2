#!/usr/bin/env bash
# Installs every Debian package that the build, the application and the tests need.
# Idempotent: asks apt only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build ccache clang g++ pkg-config make mold
  # make package: the libraries the programs link become its dependencies; Debian's own
  # checkers of the package and of its software-centre metadata (the package test runs them)
  dpkg-dev lintian appstream
  # Qt
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-declarative-dev
  qt6-websockets-dev qt6-httpserver-dev qt6-networkauth-dev
  qt6-positioning-dev libqt6positioning6-plugins qt6-sensors-dev qt6-multimedia-dev qt6-translations-l10n qt6-l10n-tools
  libqt6opengl6-dev qt6-pdf-dev
  # libraries
  qtkeychain-qt6-dev libsecret-1-0
  libsqlite3-dev sqlite3 nlohmann-json3-dev
  libzip-dev zipcmp zipmerge ziptool
  libpugixml-dev libqpdf-dev libcurl4-openssl-dev libzxing-dev libfreexl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev poppler-utils qpdf zip
  # dictation tests: a French sentence spoken into a WAV file
  espeak-ng
  # e-mail tests: a local SMTP server and the certificates it presents
  python3-aiosmtpd openssl
  xvfb xauth dbus gnome-keyring
  # fonts and icons
  fonts-roboto-unhinted fonts-material-design-icons-iconfont fonts-dejavu-core libfontconfig-dev
  # emoji of the import summaries
  fonts-noto-color-emoji
  # reports: HTML printed by the headless browser, DOCX converted by LibreOffice
  # (with the metric-compatible fonts of Word's Calibri, Cambria, Arial and Times)
  chromium libreoffice-writer-nogui
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
)

# The DPE engine runs in a long-lived node process (Qt's embedded JavaScript runtime, 20 times
# slower, is only the fallback).
command -v node >/dev/null 2>&1 || command -v nodejs >/dev/null 2>&1 || PACKAGES+=(nodejs)

# npm builds the DPE engine bundle. A machine may carry a nodejs that ships its own npm: Debian's
# npm would conflict with it, so both come from Debian only when npm is missing.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installation de : ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
