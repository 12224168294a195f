#!/usr/bin/env bash
# Installs the Debian packages the project needs; only those missing, after an apt-get update.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld mold
  libgtest-dev libgmock-dev
  zlib1g-dev libicu-dev libssl-dev libsqlite3-dev
  qt6-base-dev qt6-translations-l10n
  fonts-liberation poppler-utils
  xvfb openbox xdotool libx11-dev qt6-qpa-plugins x11-xkb-utils xkb-data libx11-data
  python3
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
