#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when
# they are missing. Run as root, or with sudo available (see README).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libicu-dev libgtest-dev
  qt6-base-dev libgl-dev
  fonts-noto-cjk qt6-translations-l10n
)
if [ "${1:-}" = "--test" ]; then
  PACKAGES+=(genisoimage xorriso libarchive-tools 7zip udftools python3-pycdlib isomd5sum
             clang libclang-rt-14-dev xauth xvfb time man-db
             qemu-system-x86 busybox-static cpio lintian)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
