#!/usr/bin/env bash
# Builds Varnok and starts it on build/student.mdb, creating that database
# (with the administrator of varnok.ini) when there is none.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
"$ROOT/scripts/setup.sh"

[ -f "$BUILD/varnok.ini" ] || cp "$ROOT/varnok.ini" "$BUILD/varnok.ini"
if [ ! -e "$BUILD/student.mdb" ]; then
  "$BUILD/varnok-db" create "$BUILD/student.mdb" --ini "$BUILD/varnok.ini" ${VARNOK_SAMPLE:+--sample}
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "Varnok needs a graphical display, and none is set (DISPLAY is empty)." >&2
  echo "Start it from a desktop session, or try it under Xvfb:  xvfb-run scripts/run.sh" >&2
  exit 1
fi

cd "$BUILD"
exec ./varnok "$@"
