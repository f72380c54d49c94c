#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent; quiet when all is present.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  pkg-config
  zlib1g-dev
  libdeflate-dev
  libssl-dev
  rapidjson-dev
  libsqlite3-dev
  libpq-dev
  postgresql
  openssl
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  git
  python3
  qt6-base-dev
  qt6-multimedia-dev
  qt6-pdf-dev
  qt6-svg-dev
  qt6-image-formats-plugins
  libicu-dev
  fonts-dejavu-core
  fonts-droid-fallback
  xvfb
  xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
