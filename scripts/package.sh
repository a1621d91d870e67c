#!/usr/bin/env bash
# Builds the Debian package build/varnok_<version>_amd64.deb from the
# install() rules (packaging/CMakeLists.txt) with CPack, then checks it:
# lintian finds no error nor warning, and the menu entry and the AppStream metadata
# validate. One line per step; a failing step shows its output.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh" --package

make_package() {
  rm -f "$BUILD"/varnok_*.deb
  (cd "$BUILD" && cpack -G DEB --config CPackConfig.cmake)
}

# An error or a warning fails the step (none is left); lintian's infos are
# named in the README.
check_lintian() {
  lintian --fail-on error,warning "$BUILD"/varnok_*.deb
}

step "Packaging build/varnok_*.deb" make_package
step "Checking the package with lintian" check_lintian
step "Checking the menu entry" desktop-file-validate "$ROOT/packaging/varnok.desktop"
step "Checking the AppStream metadata" appstreamcli validate --no-net "$BUILD/packaging/org.varnok.Varnok.metainfo.xml"
ls "$BUILD"/varnok_*.deb
