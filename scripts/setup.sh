#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing or packaging
# need, when any of them is missing. Usage: scripts/setup.sh [run|test|package]
#   run      building and running the program (scripts/run.sh)
#   package  that, and making and checking the Debian package (scripts/package.sh)
#   test     all of that, and every tool the tests use (scripts/test.sh)
set -euo pipefail

what=${1:-run}
case $what in run | test | package) ;; *) echo "usage: $0 [run|test|package]" >&2; exit 2 ;; esac

# Building: libwmf.pc names libraries (expat, jpeg) whose headers libwmf-dev
# does not bring; libxcb1-dev, the X binding Qt uses, ends the desktop's
# startup feedback of a second start. Running: Qt's image plugins, the window's fonts, libwmf's
# fonts (fonts-urw-base35, which it only recommends), and mount for the demo's
# private /etc/hosts. OpenSSL makes the local authority and the sites'
# certificates; NSS's certutil puts the authority into the browsers' stores.
packages=(cmake g++ make pkg-config qt6-base-dev qt6-image-formats-plugins libqt6svg6
          libwmf-dev libexpat1-dev libjpeg-dev libxcb1-dev libssl-dev openssl libnss3-tools
          ca-certificates
          fonts-liberation fonts-dejavu-core fonts-urw-base35 util-linux mount)
if [ "$what" = package ] || [ "$what" = test ]; then
  packages+=(dpkg-dev file lintian desktop-file-utils appstream)
fi
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev apache2 curl iproute2 xvfb xdotool xclip
             x11-utils imagemagick procps polkitd pkexec dbus dbus-daemon attr passwd clang clang-format mmdebstrap
             python3 python3-gi openbox wmctrl libx11-dev strace firefox-esr chromium)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installation des paquets manquants : ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
