#!/usr/bin/env bash
# The layers' include rules, read off the sources: what the build's include
# paths cannot refuse (an engine's header is a system header, reachable from
# anywhere), and a summary of what they do refuse.
#   db/                 Qt and db/ only (a driver's folder not included)
#   db/drivers/<e>/     db/ and its own folder, and its engine's C header
#   school/             db/ and school/, never a driver
#   app/, the windows   school/, db/ and the windows, never a driver, exchange/ or tools/
#   exchange/           as the windows, never a driver or tools/
# and that school/ and above never ask which engine a database is.
set -u
cd "$(dirname "$0")/.."
failed=0

refuse() {   # refuse <what> <grep -E pattern> <folders...>
  local what="$1" pattern="$2"
  shift 2
  local hits
  hits=$(grep -rnE "$pattern" --include=*.cpp --include=*.h "$@" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$what:"
    echo "$hits"
    failed=1
  fi
}

windows="app accounts students courses scores"
refuse "SQLite's header outside its driver" '#include *[<"]sqlite3\.h' db/*.h db/*.cpp db/drivers/postgresql school $windows exchange tools
refuse "libpq's header outside its driver" '#include *[<"](postgresql/)?libpq-fe\.h' db/*.h db/*.cpp db/drivers/sqlite school $windows exchange tools
refuse "db/ reaching out of the core" '#include "(school|app|accounts|students|courses|scores|exchange|tools|db/drivers)/' db/*.h db/*.cpp
refuse "the SQLite driver reaching up" '#include "(school|app|accounts|students|courses|scores|exchange|tools|db/drivers/postgresql)/' db/drivers/sqlite
refuse "the PostgreSQL driver reaching up" '#include "(school|app|accounts|students|courses|scores|exchange|tools|db/drivers/sqlite)/' db/drivers/postgresql
refuse "school/ reaching a driver or up" '#include "(app|accounts|students|courses|scores|exchange|tools|db/drivers)/' school
refuse "the windows reaching a driver, exchange/ or tools/" '#include "(exchange|tools|db/drivers)/' $windows
refuse "exchange/ reaching a driver or tools/" '#include "(tools|db/drivers)/' exchange
refuse "isServer() outside the drivers and school/" 'isServer\(\)' db/*.h db/*.cpp $windows exchange tools
# Above the core nothing asks which engine it is: it asks a driver what it can (hasFeature).
refuse "a test of the engine above the core" 'Provider::(EmbeddedFile|PostgreSQL)|\.provider *[!=]=' school $windows exchange
exit "$failed"
