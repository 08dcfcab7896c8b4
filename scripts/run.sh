#!/usr/bin/env bash
# Sets up, builds and starts ORMEAU in the demo working directory demo/,
# which it seeds on the first run (settings, a list of sites, proxy icons).
#
# The system hosts file /etc/hosts is not touched: the program runs in a
# private mount namespace where demo/hosts-systeme stands in for it. Pass
# --real to work on the real /etc/hosts (writing it needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

real=no
[ "${1:-}" = --real ] && real=yes

scripts/setup.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ormeau ormeau_demo_icons

demo=$root/demo
if [ ! -f "$demo/hosts.ini" ]; then
  mkdir -p "$demo"
  editor=$(command -v xdg-open || echo /usr/bin/xdg-open)
  # CR LF line ends, no line end after the last setting.
  printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=%s\r\n\r\n[Serveur]\r\nApache=/usr/sbin/apache2\r\nConf=/etc/apache2/apache2.conf\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=proxy.ico\r\nProxyAuto=Non' "$editor" > "$demo/hosts.ini"
  printf '%s\r\n' '127.0.0.1 localhost' '127.0.0.1 example.com' '127.0.0.1 www.example.com' \
    '127.0.0.1 blog.example.com' '127.0.0.1 intranet' '127.0.0.1 a.b.example.com' > "$demo/hosts.txt"
  cp /etc/hosts "$demo/hosts-systeme"
  QT_QPA_PLATFORM=offscreen build/release/src/ui/ormeau_demo_icons "$demo"
fi

cd "$demo"
exe=$root/build/release/src/app/ormeau
if [ "$real" = yes ]; then
  exec "$exe"
fi
# A private view of the file system in which demo/hosts-systeme is /etc/hosts.
as=()
[ "$(id -u)" -ne 0 ] && as=(--map-root-user)
if unshare "${as[@]}" --mount true 2>/dev/null; then
  exec unshare "${as[@]}" --mount sh -c \
    'mount --bind "$1/hosts-systeme" /etc/hosts && exec "$2"' sh "$demo" "$exe"
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "Pas d'espace de noms privé ici : pour travailler sur le vrai /etc/hosts, relancez avec --real." >&2
  exit 1
fi
# Without a private namespace an ordinary user cannot write /etc/hosts: the
# program reports it if asked to.
echo "Pas d'espace de noms privé ici : /etc/hosts est lu, et ne peut être écrit." >&2
exec "$exe"
