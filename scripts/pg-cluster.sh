# A throwaway PostgreSQL cluster for the tests and benchmarks, sourced by
# test.sh and bench.sh:
#
#   source scripts/pg-cluster.sh
#   start_cluster      # exports VARNOK_TEST_SERVER and PGPASSFILE
#   trap stop_cluster EXIT
#
# initdb runs in a temporary folder as the `postgres` user when we are root
# (the server refuses to run as root); the server listens on a free port of
# 127.0.0.1 only, and a role `varnok` that may create databases logs in with a
# password that only the cluster's own password file holds. It may create
# roles too: `varnok-db create` makes each database's groups and logins.
# VARNOK_PG_MAX_CONNECTIONS (default 300) lets a benchmark of many schools
# hold more connections at once.

PG_DIR=""

pg_bin() {
  local dir
  dir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
  [ -n "$dir" ] || { echo "PostgreSQL server programs not found" >&2; return 1; }
  echo "$dir"
}

as_pg_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

start_cluster() {
  local bin port password
  bin="$(pg_bin)"
  PG_DIR="$(mktemp -d /tmp/varnok-pg.XXXXXX)"
  chmod 755 "$PG_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_DIR"
  as_pg_owner "$bin/initdb" -D "$PG_DIR/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 || { cat "$PG_DIR/initdb.log" >&2; return 1; }
  port="$(free_port)"
  # In the cluster's own settings, so that a plain "pg_ctl start" (a test
  # restarting the server) comes back the same. Durability is not what these
  # runs measure or test: skip the disk syncs.
  cat >>"$PG_DIR/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$PG_DIR'
max_connections = ${VARNOK_PG_MAX_CONNECTIONS:-300}
CONF
  # VARNOK_PG_DURABLE=1 (the several-desks benchmark): every commit on disk,
  # as an office's server keeps it.
  if [ -z "${VARNOK_PG_DURABLE:-}" ]; then
    printf 'fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n' >>"$PG_DIR/data/postgresql.conf"
  fi
  as_pg_owner "$bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w start >/dev/null \
    || { cat "$PG_DIR/server.log" >&2; return 1; }
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  as_pg_owner "$bin/psql" -q -h "$PG_DIR" -p "$port" -U postgres -d postgres \
    -c "CREATE ROLE varnok LOGIN CREATEDB CREATEROLE PASSWORD '$password'" -c "GRANT pg_signal_backend TO varnok" >/dev/null
  (umask 077 && echo "127.0.0.1:$port:*:varnok:$password" >"$PG_DIR/pgpass")
  export PGPASSFILE="$PG_DIR/pgpass"
  export VARNOK_TEST_SERVER="host=127.0.0.1;port=$port;user=varnok"
  export VARNOK_PG_BIN="$bin" VARNOK_PG_DATA="$PG_DIR/data" VARNOK_PG_SOCKET="$PG_DIR"
  echo "PostgreSQL $("$bin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port ($PG_DIR)"
}

stop_cluster() {
  [ -n "$PG_DIR" ] || return 0
  as_pg_owner "$(pg_bin)/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"
  PG_DIR=""
}
