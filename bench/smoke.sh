#!/usr/bin/env bash
# A small run of the benchmarks for CTest, so that they keep working: a school
# of a few hundred scores, then every figure once, and a few desks adding at
# once. Its times are not checked. In the PostgreSQL pass of the suite the
# same school is copied onto the test server and measured there too, and a
# district of three schools is made, measured, checked and dropped.
#   smoke.sh <varnok-bench-gen> <varnok-bench> <varnok-bench-desks> <varnok-db> <varnok.ini> <work folder>
#            <varnok-bench-district>
set -euo pipefail
gen="$1" bench="$2" desks="$3" tool="$4" ini="$5" work="$6" district="$7"
rm -rf "$work"
mkdir -p "$work"
"$gen" "$work/student.mdb" --students 40 --courses 25 --scores 400 --ini "$ini"
"$bench" "$work/student.mdb" --quick --ini "$ini"
"$desks" "$work/desks.mdb" --desks 3 --adds 30

if [ "${VARNOK_TEST_ENGINE:-}" = postgresql ]; then
  conninfo="${VARNOK_TEST_SERVER//;/ } dbname=postgres"
  # The databases, then the roles they had: a server's roles outlive its
  # databases. Each is named after its database: "<database>_owner" and the
  # like, and the logins "<database>.<用户名>". (The district drops its own;
  # this is for a run cut short.)
  ours="^varnok_smoke_[a-z]+_$$([._]|\$)"
  cleanup() {
    for db in $(psql -X -At -d "$conninfo" -c "SELECT datname FROM pg_database WHERE datname ~ '$ours'"); do
      psql -X -q -d "$conninfo" -c "DROP DATABASE \"$db\" WITH (FORCE)"
    done
    for role in $(psql -X -At -d "$conninfo" -c "SELECT rolname FROM pg_roles WHERE rolname ~ '$ours'"); do
      psql -X -q -d "$conninfo" -c "DROP ROLE \"$role\""
    done
  }
  for name in school desks; do
    db="varnok_smoke_${name}_$$"
    psql -X -q -d "$conninfo" -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
  done
  admin="$(sed -n 's/^user=//p' "$ini" | head -1)"
  trap cleanup EXIT
  server="Provider=PostgreSQL;${VARNOK_TEST_SERVER}"
  # The copy makes each account a login of the server, without a password
  # until one is set; the bench then logs in as a desk does, with the pair
  # of varnok.ini and no user in the connection.
  "$tool" copy "$work/student.mdb" "$server;dbname=varnok_smoke_school_$$" >/dev/null
  sed -n 's/^password=//p' "$ini" | head -1 | "$tool" set-password "$server;dbname=varnok_smoke_school_$$" "$admin" --password-stdin >/dev/null
  desk="Provider=PostgreSQL;$(echo "$VARNOK_TEST_SERVER" | sed 's/\(^\|;\)user=[^;]*//')"
  # psql, the figures' reference, connects as that person too, by the
  # login's name on the server: its password file gets the pair (the
  # program itself takes it from the log-in only).
  password="$(sed -n 's/^password=//p' "$ini" | head -1)"
  (umask 077; { cat "${PGPASSFILE:-/dev/null}"; echo "*:*:*:varnok_smoke_school_$$.$admin:$password"; } >"$work/pgpass")
  PGPASSFILE="$work/pgpass" "$bench" "$desk;dbname=varnok_smoke_school_$$" --quick --ini "$ini"
  "$desks" "$server;dbname=varnok_smoke_desks_$$" --desks 3 --adds 30
  "$district" "$server" --schools 3 --quick --prefix "varnok_smoke_district_$$" >/dev/null
fi
