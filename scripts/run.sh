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
# The program alone: no tests, no benchmarks.
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)" --target ormeau ormeau_demo_icons

demo=$root/demo
if [ ! -f "$demo/hosts.ini" ]; then
  mkdir -p "$demo"
  # The settings the package seeds (packaging/hosts.ini.debian), with
  # Debian's apache2 started directly for the server and the demo's proxy
  # icon.
  sed -e 's|@ORMEAU_APACHE@|/usr/sbin/apache2|' -e 's|^IconeProxy=\r$|IconeProxy=proxy.ico\r|' \
    packaging/hosts.ini.debian > "$demo/hosts.ini"
  printf '%s\r\n' '127.0.0.1 localhost' '127.0.0.1 example.com' '127.0.0.1 www.example.com' \
    '127.0.0.1 blog.example.com' '127.0.0.1 intranet' '127.0.0.1 a.b.example.com' > "$demo/hosts.txt"
  QT_QPA_PLATFORM=offscreen build/run/src/ui/ormeau_demo_icons "$demo"
fi

# The stand-in system hosts file starts as a copy of the real one (a minimal
# root may have none: then the default line alone).
if [ ! -f "$demo/hosts-systeme" ]; then
  if [ -f /etc/hosts ]; then
    cp /etc/hosts "$demo/hosts-systeme"
  else
    printf '127.0.0.1 localhost\n' > "$demo/hosts-systeme"
  fi
fi

cd "$demo"
exe=$root/build/run/src/app/ormeau
if [ "$real" = yes ]; then
  exec "$exe"
fi
# A private view of the file system in which demo/hosts-systeme is /etc/hosts.
as=()
[ "$(id -u)" -ne 0 ] && as=(--map-root-user)
if unshare "${as[@]}" --mount true 2>/dev/null; then
  mkdir -p "$demo/.etc"
  # Where the machine has no /etc/hosts to bind over, the namespace gets one
  # in a private overlay of /etc, which ends with it.
  exec unshare "${as[@]}" --mount sh -c '
    if [ ! -e /etc/hosts ]; then
      mount -t tmpfs tmpfs "$1/.etc" && mkdir "$1/.etc/upper" "$1/.etc/work" &&
        mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1/.etc/upper,workdir=$1/.etc/work" /etc &&
        : > /etc/hosts || exit 1
    fi
    mount --bind "$1/hosts-systeme" /etc/hosts && exec "$2"' sh "$demo" "$exe"
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "Pas d'espace de noms privé ici : pour travailler sur le vrai /etc/hosts, relancez avec --real." >&2
  exit 1
fi
# Without a private namespace an ordinary user cannot write /etc/hosts: the
# program reports it if asked to.
echo "Pas d'espace de noms privé ici : /etc/hosts est lu, et ne peut être écrit." >&2
exec "$exe"
