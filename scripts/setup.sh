#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when
# any of them is missing. Usage: scripts/setup.sh [run|test]
set -euo pipefail

what=${1:-run}
packages=(cmake g++ make qt6-base-dev qt6-image-formats-plugins libqt6svg6 libwmf-dev pkg-config
          fonts-liberation fonts-dejavu-core)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev apache2 xvfb xdotool xclip
             x11-utils imagemagick util-linux procps polkitd pkexec dbus dbus-daemon attr passwd)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installation des paquets manquants : ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
