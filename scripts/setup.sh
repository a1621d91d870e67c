#!/usr/bin/env bash
# Shared set-up of run.sh, test.sh and bench.sh: install what is missing, then
# build in build/.
#   scripts/setup.sh            everything (program, tests, benchmarks), showing the build's output
#   scripts/setup.sh --program  only what running needs (varnok, varnok-db), one line per step;
#                               a failing step shows its output
#   scripts/setup.sh --package  as --program, with the tools and files of the Debian package
# Sourced with --program or --package, it also leaves the step function to its caller.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
MODE=all
[ "${1:-}" = "--program" ] && MODE=program
[ "${1:-}" = "--package" ] && MODE=package

PACKAGES=(
  cmake g++ make pkg-config sqlite3 libsqlite3-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  qt6-translations-l10n           # 确定 / 是 / 否 on the standard buttons
  fonts-noto-cjk fonts-wqy-zenhei   # a Song-style face with clear digits for the grids, and CJK text
  fonts-arphic-uming fonts-dejavu-core   # printed transcripts: a Ming face whose PDF text copies out, Latin and digits
  libsodium-dev
  qt6-charts-dev                  # the bar chart of the course statistics
  libzip-dev libxlsxwriter-dev    # reading Excel workbooks; the tests write their own
  zlib1g-dev                      # packing the sheets of an exported workbook
  poppler-utils                   # pdftotext: the tests read printed transcripts back
  libpq-dev libqt6sql6-psql        # a PostgreSQL server shared by several desks
  postgresql                       # the tests' throwaway server and the benchmark's
  clang                            # libFuzzer targets of the readers (fuzz/)
  python3-openpyxl                 # tests/workbooks/make_workbooks.py: the workbooks other programs write
)
# Building and checking the Debian package (scripts/package.sh, and the
# package test that scripts/test.sh runs as root).
PACKAGING=(
  dpkg-dev fakeroot               # dpkg-shlibdeps, dpkg-deb
  librsvg2-bin                    # rsvg-convert: the icon's PNG sizes
  lintian desktop-file-utils appstream
)
if [ "$MODE" = package ]; then
  PACKAGES+=("${PACKAGING[@]}")
fi

mkdir -p "$BUILD"
LOG="$BUILD/setup.log"
: >"$LOG"

# step "what is done" command...: prints the one line; with --program the
# command's output goes to build/setup.log and is shown only when it fails.
step() {
  local what="$1"
  shift
  echo "$what"
  if [ "$MODE" = all ]; then
    "$@"
    return
  fi
  local output
  output="$(mktemp)"
  if ! "$@" >"$output" 2>&1; then
    cat "$output" >>"$LOG"
    echo "Failed: $what" >&2
    tail -n 40 "$output" >&2
    echo "(all of the output is in $LOG)" >&2
    rm -f "$output"
    exit 1
  fi
  cat "$output" >>"$LOG"
  rm -f "$output"
}

missing_packages() {
  local missing=()
  for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  echo "${missing[@]:-}"
}

install_packages() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}

build() {
  if [ "$MODE" = all ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
    cmake --build "$BUILD" -j"$(nproc)"
  else
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" --target varnok varnok-db
    if [ "$MODE" = package ]; then
      cmake --build "$BUILD" -j"$(nproc)" --target varnok_package_files
    fi
  fi
}

missing="$(missing_packages)"
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086
  step "Installing packages: $missing" install_packages $missing
fi
case "$MODE" in
  all) step "Building everything in build/" build ;;
  program) step "Building varnok and varnok-db in build/" build ;;
  package) step "Building varnok, varnok-db and the package's files in build/" build ;;
esac
