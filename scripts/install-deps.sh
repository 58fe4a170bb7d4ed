#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing when all are present.
# While another program (the desktop's automatic updates, say) holds the package manager, it
# waits for it, up to TOVAK_APT_LOCK_WAIT seconds (600).
set -euo pipefail
pkgs=(
  g++ cmake ninja-build pkg-config ccache
  libpcl-dev libvtk9-qt-dev qtbase5-dev
  libopencv-dev libexiv2-dev picojson-dev rapidjson-dev libeigen3-dev libboost-dev libproj-dev libxxhash-dev libtiff-dev libjpeg-dev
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

# The lock files apt and dpkg take: the package lists' for apt-get update; the download cache's
# and dpkg's own two for an install.
lists="" archives="" status=""
eval "$(apt-config shell lists Dir::State::Lists/d archives Dir::Cache::Archives/d status Dir::State::status/f)"
update_locks=("${lists%/}/lock")
install_locks=("${archives%/}/lock" "$(dirname "$status")/lock-frontend" "$(dirname "$status")/lock")

# "LOCK<tab>PROGRAM<tab>PID" for the first of the given lock files that another process holds,
# nothing when none is held. /proc/locks names a lock's file by device and inode; anyone may read
# it, so this needs no root.
lock_holder() {
  local lock dev_ino major minor ino dev holder name
  for lock in "$@"; do
    dev_ino=$(stat -L -c '%Hd %Ld %i' "$lock" 2>/dev/null) || continue
    read -r major minor ino <<<"$dev_ino"
    dev=$(printf '%02x:%02x:%s' "$major" "$minor" "$ino")
    # Lines of "N: POSIX ADVISORY WRITE PID MAJ:MIN:INODE START END"; "->" marks a waiter.
    holder=$(awk -v dev="$dev" '$2 != "->" && $6 == dev { print $5; exit }' /proc/locks)
    if [ -n "$holder" ]; then
      name="?"
      [ "$holder" -gt 0 ] 2>/dev/null && name=$(cat "/proc/$holder/comm" 2>/dev/null || echo "?")
      printf '%s\t%s\t%s\n' "$lock" "$name" "$holder"
      return
    fi
  done
}

# apt_get LOCKS ARGS...: apt-get with ARGS, waiting first while another program holds one of the
# lock files in the array named LOCKS. A failure on a lock taken meanwhile waits again; any other
# failure stops at once, after apt's own message.
apt_get() {
  local -n locks=$1
  shift
  local limit=${TOVAK_APT_LOCK_WAIT:-600} rc holder lock name pid said=""
  local deadline=$((SECONDS + limit)) minutes=$(((limit + 59) / 60))
  while :; do
    holder=$(lock_holder "${locks[@]}")
    if [ -n "$holder" ] && [ "$SECONDS" -lt "$deadline" ]; then
      if [ -z "$said" ]; then
        IFS=$'\t' read -r lock name pid <<<"$holder"
        echo "パッケージ管理 ($lock) をほかのプログラム ($name、プロセス $pid) が使用中です。終わるまで最長 $minutes 分待ちます…" >&2
        said=1
      fi
      sleep 2
      continue
    fi
    # Past the wait, apt's own message names the holder.
    [ -n "$holder" ] && echo "パッケージ管理が $minutes 分待っても空きませんでした。" >&2
    rc=0
    $SUDO apt-get "$@" || rc=$?
    # A lock taken between the look and apt's start: wait for it.
    [ "$rc" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] && [ -n "$(lock_holder "${locks[@]}")" ] && continue
    return "$rc"
  done
}

apt_get update_locks update
apt_get install_locks install -y --no-install-recommends "${missing[@]}"
