#!/usr/bin/env bash
# Sets up, builds and writes the Debian package
# build/package/ormeau_<version>_<arch>.deb, then checks it with lintian and
# its menu entry and AppStream file with their validators.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh package

# Debian's build flags (hardening, fortify, relro and bindnow), as a package
# built by dpkg-buildpackage would have them.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
build=build/package-build
# In CI the packager's build (GCC, -O3) turns warnings into errors too.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake --preset package -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p build/package
deb=$(ls "$build"/cpack/ormeau_*.deb)
rm -f build/package/ormeau_*.deb
cp "$deb" build/package/
deb=build/package/$(basename "$deb")

desktop-file-validate "$build"/packaging/*.desktop
appstreamcli validate --no-net "$build"/packaging/*.metainfo.xml
# lintian fails on an error; its warnings are explained in packaging/lintian-notes.md.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || {
  echo "lintian: the package has errors (see above)" >&2
  exit 1
}
echo "$deb"
