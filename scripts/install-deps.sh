#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing when all are present.
set -euo pipefail
pkgs=(
  g++ cmake ninja-build pkg-config ccache
  libpcl-dev libvtk9-qt-dev qtbase5-dev
  libopencv-dev libexiv2-dev picojson-dev rapidjson-dev libeigen3-dev libboost-dev libproj-dev libxxhash-dev
  gdal-bin libgtest-dev libgmock-dev
  xvfb xauth libgl1-mesa-dri fonts-ipafont-gothic openbox x11-utils xdotool
  qttranslations5-l10n
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
