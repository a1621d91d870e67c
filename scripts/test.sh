#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: once on
# SQLite files, once on a throwaway PostgreSQL server of its own (the same
# suite; VARNOK_TEST_ENGINE chooses the engine). The server is stopped and
# its folder removed at exit, also when a test fails. Run as root (as on CI),
# it then builds the Debian package and tests it on this machine: installed,
# removed, reinstalled and purged again (tests/package.sh).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
# shellcheck source=pg-cluster.sh
source "$ROOT/scripts/pg-cluster.sh"

export QT_QPA_PLATFORM=offscreen
cd "$ROOT/build"
failed=0

echo "== tests on SQLite"
VARNOK_TEST_ENGINE=sqlite ctest --output-on-failure -j"$(nproc)" || failed=1

echo "== tests on PostgreSQL"
trap stop_cluster EXIT
start_cluster
VARNOK_TEST_ENGINE=postgresql ctest --output-on-failure -j"$(nproc)" || failed=1

if [ "$(id -u)" -eq 0 ]; then
  echo "== the Debian package"
  { "$ROOT/scripts/package.sh" && "$ROOT/tests/package.sh"; } || failed=1
else
  echo "== the Debian package: skipped (installing it needs root)"
fi

exit "$failed"
