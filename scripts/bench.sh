#!/usr/bin/env bash
# Builds Varnok, makes the large benchmark school in build/bench-data/ when it
# is not there yet (100,000 students, 1,000 courses, 2,000,000 scores), and
# measures the program on it against sqlite3 and grep. The table is printed
# and kept in build/bench-data/results.md.
#   scripts/bench.sh [varnok-bench options, e.g. --only query]
#   scripts/bench.sh --only exchange | audit | desks   (imports and exports;
#       操作记录 on millions of audit rows; several desks on both engines)
#   scripts/bench.sh --only exchange-server [--scores N]   (the imports and
#       the export on a PostgreSQL server of its own, beside psql \copy)
#   scripts/bench.sh --only district [--schools N]   (N schools, 100 unless
#       told, on one PostgreSQL server of its own: making them, log-ins,
#       the server's memory and catalogue, and that no school's login gets
#       into another school; in $DATA/district.md)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
DATA="$BUILD/bench-data"
"$ROOT/scripts/setup.sh"

mkdir -p "$DATA"
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "district" ]; then
  # Needs no large school. One desk per school is connected at once while
  # the memory is measured: the server's connections must hold them.
  schools=100
  for ((i = 3; i <= $#; i++)); do
    if [ "${!i}" = "--schools" ]; then j=$((i + 1)); schools="${!j}"; fi
  done
  source "$ROOT/scripts/pg-cluster.sh"
  VARNOK_PG_MAX_CONNECTIONS=$((schools + 100 > 300 ? schools + 100 : 300)) start_cluster >/dev/null
  trap stop_cluster EXIT
  "$BUILD/bench/varnok-bench-district" "Provider=PostgreSQL;${VARNOK_TEST_SERVER}" "${@:3}" --markdown "$DATA/district.md"
  exit 0
fi
if [ ! -e "$DATA/student.mdb" ]; then
  "$BUILD/bench/varnok-bench-gen" "$DATA/student.mdb" --ini "$ROOT/varnok.ini"
fi
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "exchange" ]; then
  # Import and export alone (files of 100,000 students and 1,000,000 scores
  # are made in $DATA/exchange, about 700 MB).
  "$BUILD/bench/varnok-bench-exchange" "$DATA/exchange" --export "$DATA/student.mdb" | tee "$DATA/exchange.md"
  exit 0
fi
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "exchange-server" ]; then
  # Each import into a fresh server database set up as `varnok-db create`
  # does (a login per person, the server's triggers writing the audit rows),
  # beside psql's \copy of the same CSV; the export reads the large school,
  # copied to the server once.
  source "$ROOT/scripts/pg-cluster.sh"
  start_cluster >/dev/null
  trap stop_cluster EXIT
  port="$(echo "$VARNOK_TEST_SERVER" | sed 's/.*port=\([0-9]*\).*/\1/')"
  "$VARNOK_PG_BIN/createdb" -h 127.0.0.1 -p "$port" -U varnok varnok_school
  server="Provider=PostgreSQL;${VARNOK_TEST_SERVER}"
  "$BUILD/varnok-db" copy "$DATA/student.mdb" "$server;dbname=varnok_school" >/dev/null
  admin="$(sed -n 's/^user=//p' "$ROOT/varnok.ini" | head -1)"
  password="$(sed -n 's/^password=//p' "$ROOT/varnok.ini" | head -1)"
  # set-password takes the 用户名; the server knows its login as
  # "<database>.<用户名>", and so must the password file and user=.
  echo "$password" | "$BUILD/varnok-db" set-password "$server;dbname=varnok_school" "$admin" --password-stdin >/dev/null
  login="varnok_school.$admin"
  (umask 077; { cat "$PGPASSFILE"; echo "*:*:*:$login:$password"; } >"$PG_DIR/pgpass-bench")
  export PGPASSFILE="$PG_DIR/pgpass-bench"
  "$BUILD/bench/varnok-bench-exchange" "$DATA/exchange-server" --server "$server" "${@:3}" \
    --export "Provider=PostgreSQL;host=127.0.0.1;port=$port;user=$login;dbname=varnok_school" | tee "$DATA/exchange-server.md"
  exit 0
fi
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "audit" ]; then
  # 操作记录 on a school whose audit trail holds 3,000,000 rows (years of
  # imports), made once in $DATA/audit.mdb (about 900 MB).
  if [ ! -e "$DATA/audit.mdb" ]; then
    "$BUILD/bench/varnok-bench-gen" "$DATA/audit.mdb" --scores 1000000 --audit 3000000 --ini "$ROOT/varnok.ini"
  fi
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/varnok-bench" "$DATA/audit.mdb" --ini "$ROOT/varnok.ini" \
    --markdown "$DATA/audit.md" --only audit
  exit 0
fi
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "desks" ]; then
  # Several desks at once on the large school, both engines durable: the
  # file with synchronous=FULL (the program's own setting), a server of its
  # own with fsync and synchronous_commit on. Side by side in $DATA/desks.md.
  source "$ROOT/scripts/pg-cluster.sh"
  VARNOK_PG_DURABLE=1 start_cluster >/dev/null
  trap stop_cluster EXIT
  port="$(echo "$VARNOK_TEST_SERVER" | sed 's/.*port=\([0-9]*\).*/\1/')"
  "$VARNOK_PG_BIN/createdb" -h 127.0.0.1 -p "$port" -U varnok varnok_desks
  server="Provider=PostgreSQL;${VARNOK_TEST_SERVER};dbname=varnok_desks"
  {
    echo "| engine (as it reports its durability) | school | desks × adds | adds per second | median add | 99th percentile add | contested pairs | saved scores missing | other failures |"
    echo "| --- | --- | --- | ---: | ---: | ---: | --- | ---: | ---: |"
    "$BUILD/bench/varnok-bench-desks" "$DATA/desks.mdb" --school "$DATA/student.mdb"
    "$BUILD/bench/varnok-bench-desks" "$server" --school "$DATA/student.mdb"
  } | tee "$DATA/desks.md"
  exit 0
fi
QT_QPA_PLATFORM=offscreen "$BUILD/bench/varnok-bench" "$DATA/student.mdb" --ini "$ROOT/varnok.ini" \
  --markdown "$DATA/results.md" "$@"
