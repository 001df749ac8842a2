#!/usr/bin/env bash
# Builds the Debian package quillane_<version>_<arch>.deb with CPack, in a build tree of its own
# configured for /usr without tests or benchmarks, and checks it with lintian (any error fails).
# Prints the package's path last.
#   BUILD_DIR=dir   build tree (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
build_dir=${BUILD_DIR:-build-deb}
# Debian's hardening flags (stack protector, fortified calls, read-only relocations bound at
# start), as dpkg-buildflags gives them to any Debian package. None touches floating point.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILLANE_BUILD_APP=ON -DQUILLANE_BUILD_PYTHON=ON -DQUILLANE_BUILD_TESTS=OFF \
  -DQUILLANE_BUILD_BENCH=OFF -DQUILLANE_SANITIZE=OFF >&2
cmake --build "$build_dir" >&2
rm -f "$build_dir"/quillane_*.deb
(cd "$build_dir" && cpack -G DEB) >&2
packages=("$build_dir"/quillane_*.deb)
package=${packages[0]}
echo "== lintian $package" >&2
lintian --fail-on error --display-info "$package" >&2
realpath "$package"
