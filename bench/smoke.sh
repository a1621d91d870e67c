#!/usr/bin/env bash
# A small run of the benchmarks for CTest, so that they keep working: a school
# of a few hundred scores, then every figure once, and a few desks adding at
# once. Its times are not checked. In the PostgreSQL pass of the suite the
# same school is copied onto the test server and measured there too.
#   smoke.sh <varnok-bench-gen> <varnok-bench> <varnok-bench-desks> <varnok-db> <varnok.ini> <work folder>
set -euo pipefail
gen="$1" bench="$2" desks="$3" tool="$4" ini="$5" work="$6"
rm -rf "$work"
mkdir -p "$work"
"$gen" "$work/student.mdb" --students 40 --courses 25 --scores 400 --ini "$ini"
"$bench" "$work/student.mdb" --quick --ini "$ini"
"$desks" "$work/desks.mdb" --desks 3 --adds 30

if [ "${VARNOK_TEST_ENGINE:-}" = postgresql ]; then
  conninfo="${VARNOK_TEST_SERVER//;/ } dbname=postgres"
  for name in school desks; do
    db="varnok_smoke_${name}_$$"
    psql -X -q -d "$conninfo" -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
    trap 'psql -X -q -d "$conninfo" -c "DROP DATABASE IF EXISTS varnok_smoke_school_$$ WITH (FORCE)" -c "DROP DATABASE IF EXISTS varnok_smoke_desks_$$ WITH (FORCE)"' EXIT
  done
  server="Provider=PostgreSQL;${VARNOK_TEST_SERVER}"
  "$tool" copy "$work/student.mdb" "$server;dbname=varnok_smoke_school_$$" >/dev/null
  "$bench" "$server;dbname=varnok_smoke_school_$$" --quick --ini "$ini"
  "$desks" "$server;dbname=varnok_smoke_desks_$$" --desks 3 --adds 30
fi
