#!/usr/bin/env bash
# Builds Varnok, makes the large benchmark school in build/bench-data/ when it
# is not there yet (100,000 students, 1,000 courses, 2,000,000 scores), and
# measures the program on it against sqlite3 and grep. The table is printed
# and kept in build/bench-data/results.md.
#   scripts/bench.sh [varnok-bench options, e.g. --only query]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
DATA="$BUILD/bench-data"
"$ROOT/scripts/setup.sh"

mkdir -p "$DATA"
if [ ! -e "$DATA/student.mdb" ]; then
  "$BUILD/bench/varnok-bench-gen" "$DATA/student.mdb" --ini "$ROOT/varnok.ini"
fi
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "exchange" ]; then
  # Import and export alone (files of 100,000 students and 1,000,000 scores
  # are made in $DATA/exchange, about 700 MB).
  "$BUILD/bench/varnok-bench-exchange" "$DATA/exchange" --export "$DATA/student.mdb" | tee "$DATA/exchange.md"
  exit 0
fi
QT_QPA_PLATFORM=offscreen "$BUILD/bench/varnok-bench" "$DATA/student.mdb" --ini "$ROOT/varnok.ini" \
  --markdown "$DATA/results.md" "$@"
