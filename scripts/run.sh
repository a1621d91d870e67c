#!/usr/bin/env bash
# Builds what running Varnok needs and starts it on build/student.mdb,
# creating that database (with the administrator of varnok.ini) when there is
# none. One line per step; a failing step shows its output.
#   VARNOK_SAMPLE=1 scripts/run.sh   a new database gets a small sample school
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "Varnok needs a graphical display, and none is set (DISPLAY is empty)." >&2
  echo "Start it from a desktop session, or try it under Xvfb:  xvfb-run scripts/run.sh" >&2
  exit 1
fi

# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh" --program

[ -f "$BUILD/varnok.ini" ] || cp "$ROOT/varnok.ini" "$BUILD/varnok.ini"
if [ ! -e "$BUILD/student.mdb" ]; then
  if [ -n "${VARNOK_SAMPLE:-}" ]; then
    step "Creating build/student.mdb with the sample school" \
      "$BUILD/varnok-db" create "$BUILD/student.mdb" --ini "$BUILD/varnok.ini" --sample
  else
    step "Creating build/student.mdb" "$BUILD/varnok-db" create "$BUILD/student.mdb" --ini "$BUILD/varnok.ini"
  fi
elif [ -n "${VARNOK_SAMPLE:-}" ]; then
  echo "build/student.mdb already exists: left as it is, without the sample school."
  echo "  To start afresh with the sample school, remove build/student.mdb (its data goes with it) and run VARNOK_SAMPLE=1 scripts/run.sh again."
else
  echo "Using build/student.mdb"
fi

echo "Starting Varnok"
cd "$BUILD"
exec ./varnok "$@"
