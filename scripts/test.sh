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

# The readers of outside text under libFuzzer with address and undefined
# behaviour checks: a short, fixed number of runs from the seed corpus, so
# that a crash or a leak that comes back fails the suite. (A longer run:
# build-fuzz/fuzz/fuzz_csv -max_total_time=3600 <a copy of fuzz/corpus/csv>;
# docs/fuzzing.md says how long each has run and what it found.)
echo "== fuzz targets"
FUZZ_BUILD="$ROOT/build-fuzz"
if cmake -S "$ROOT" -B "$FUZZ_BUILD" -DVARNOK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$FUZZ_BUILD.log" 2>&1 \
   && cmake --build "$FUZZ_BUILD" -j"$(nproc)" --target fuzz_csv fuzz_xlsx fuzz_sheet fuzz_filter fuzz_connection \
        fuzz_restore fuzz_names >>"$FUZZ_BUILD.log" 2>&1; then
  for target in csv xlsx sheet filter connection restore names; do
    scratch="$(mktemp -d)"
    # A restore's check reads every page of its file: fewer, smaller inputs.
    runs=20000 max_len=65536
    [ "$target" = restore ] && runs=2000 max_len=32768
    # New inputs go to a scratch folder: the corpus in the repository stays as it is.
    if ! "$FUZZ_BUILD/fuzz/fuzz_$target" -runs="$runs" -max_len="$max_len" -rss_limit_mb=1024 -timeout=10 \
         "$scratch" "$ROOT/fuzz/corpus/$target" >"$FUZZ_BUILD/fuzz_$target.log" 2>&1; then
      echo "fuzz_$target failed; see $FUZZ_BUILD/fuzz_$target.log"
      failed=1
    fi
    rm -rf "$scratch"
  done
else
  echo "the fuzz targets did not build; see $FUZZ_BUILD.log"
  failed=1
fi

exit "$failed"
