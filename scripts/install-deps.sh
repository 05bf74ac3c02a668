#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (run as root).
set -euo pipefail
packages=(g++-multilib cmake ninja-build googletest fonts-urw-base35 fonts-liberation fonts-liberation2 python3-fonttools libpng-dev:i386 libfreetype-dev:i386)
missing=()
# The host inflates its PNG pictures with libdeflate.
packages+=(libdeflate-dev:i386)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # libpng and libdeflate for the 32-bit target come from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
