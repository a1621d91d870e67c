#!/usr/bin/env bash
# The Debian package on a real system, as an office's desk gets it: installs
# build/varnok_*.deb with apt-get, makes the shared database, starts the
# program from its menu entry headless, removes and reinstalls the package,
# and purges it at the end. Needs root; scripts/test.sh runs it when it runs
# as root (as on CI), after scripts/package.sh has built the package.
# It refuses to run on a machine where Varnok is installed or a database
# already sits in /var/lib/varnok: it would remove them.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DATA=/var/lib/varnok
DATABASE="$DATA/student.mdb"
INI=/etc/varnok/varnok.ini
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }

[ "$(id -u)" -eq 0 ] || fail "the package test needs root"
shopt -s nullglob
debs=("$ROOT"/build/varnok_*_amd64.deb)
[ "${#debs[@]}" -eq 1 ] || fail "expected one build/varnok_*_amd64.deb (scripts/package.sh builds it), found ${#debs[@]}"
DEB="${debs[0]}"
VERSION="$(dpkg-deb -f "$DEB" Version)"
if dpkg-query -W -f='${Status}' varnok 2>/dev/null | grep -q "installed"; then
  fail "Varnok is installed on this machine; the test would remove it. Remove it first."
fi
[ ! -e "$DATA" ] || fail "$DATA exists; the test would delete it. Move it away first."
getent group varnok >/dev/null && group_was_there=1 || group_was_there=0

WORK="$(mktemp -d)"
cleanup() {
  apt-get purge -y -qq -o DPkg::Lock::Timeout=300 varnok >/dev/null 2>&1 || true
  rm -rf "$DATA" "$WORK"
  if [ "$group_was_there" = 0 ] && getent group varnok >/dev/null; then
    groupdel varnok
  fi
}
trap cleanup EXIT

apt_get() {
  apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@" </dev/null >"$WORK/apt.log" 2>&1 \
    || { cat "$WORK/apt.log" >&2; fail "apt-get $*"; }
}

# --- installing ------------------------------------------------------------
apt_get install "$DEB"
pass "apt-get install $(basename "$DEB")"

[ "$(stat -c '%U:%G %a' "$DATA")" = "root:varnok 2770" ] \
  || fail "$DATA is $(stat -c '%U:%G %a' "$DATA"), expected root:varnok 2770"
pass "$DATA is root:varnok, setgid, nothing for others"

for program in varnok varnok-db; do
  said="$($program --version)" || fail "$program --version exits $?"
  [ "$(head -n1 <<<"$said")" = "$program $VERSION" ] || fail "$program --version says '$said'"
  grep -q "GNU 通用公共许可证第 3 版" <<<"$said" || fail "$program --version names no licence: '$said'"
done
pass "varnok --version and varnok-db --version print $VERSION and the licence"

grep -qx "License: GPL-3.0-or-later" /usr/share/doc/varnok/copyright || fail "the copyright file names no GPL-3.0-or-later"
pass "/usr/share/doc/varnok/copyright: GPL-3.0-or-later"

# --- the shared database -----------------------------------------------------
# Made as root with root's umask; the administrator's pair comes from /etc.
(cd / && umask 022 && varnok-db create "$DATABASE") >"$WORK/create.log" 2>&1 \
  || { cat "$WORK/create.log" >&2; fail "varnok-db create $DATABASE"; }
[ "$(stat -c '%G %a' "$DATABASE")" = "varnok 660" ] \
  || fail "$DATABASE is $(stat -c '%U:%G %a' "$DATABASE"), expected group varnok, mode 660"
pass "varnok-db create $DATABASE: group varnok, no access for others"

# A clerk: someone whose only group is varnok writes through the program's
# tool (its log files beside the database included); anyone else is kept out.
printf '学号,姓名,性别,班级,年级,联系电话\r\n20990001,测试,男,计算机2101,2099,13800000000\r\n' >"$WORK/students.csv"
chmod 644 "$WORK/students.csv"
chmod 755 "$WORK"
clerk=(setpriv --reuid=nobody --regid=varnok --clear-groups)
(cd / && umask 022 && "${clerk[@]}" varnok-db import students "$WORK/students.csv" "$DATABASE") >"$WORK/import.log" 2>&1 \
  || { cat "$WORK/import.log" >&2; fail "a member of varnok cannot write $DATABASE"; }
others="$(find "$DATA" -perm /o=rwx)"
[ -z "$others" ] || fail "files open to others: $others"
mkdir -m 1777 "$WORK/open"
if (cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups varnok-db export stud "$DATABASE" "$WORK/open/out.csv") >/dev/null 2>&1; then
  fail "a user outside the group varnok read $DATABASE"
fi
pass "a member of varnok writes the database; others cannot read it"

# --- the menu entry ---------------------------------------------------------
# Its Exec line (field codes dropped), headless, from another folder: the
# program must reach its log-in window, stay up, and show no message box.
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/varnok.desktop | sed 's/ *%[fFuUick]//g')"
[ -n "$exec_line" ] || fail "no Exec line in varnok.desktop"
(
  cd "$WORK"
  # shellcheck disable=SC2086
  exec env QT_QPA_PLATFORM=offscreen VARNOK_LOG_WINDOWS=1 HOME="$WORK" XDG_RUNTIME_DIR="$WORK" $exec_line
) </dev/null >"$WORK/program.log" 2>&1 &
program=$!
sleep 5
kill -0 "$program" 2>/dev/null || { cat "$WORK/program.log" >&2; fail "'$exec_line' did not stay up"; }
kill "$program"
wait "$program" 2>/dev/null || true
grep -q '^varnok: shown Login ' "$WORK/program.log" || { cat "$WORK/program.log" >&2; fail "no log-in window"; }
if grep -q '^varnok: shown QMessageBox' "$WORK/program.log"; then
  cat "$WORK/program.log" >&2
  fail "a message box opened at start"
fi
pass "'$exec_line' from the menu entry reaches its log-in window"

# --- remove, reinstall --------------------------------------------------------
echo "; edited by the office" >>"$INI"
apt_get remove varnok
[ -f "$DATABASE" ] || fail "apt-get remove deleted $DATABASE"
grep -q "edited by the office" "$INI" || fail "apt-get remove deleted $INI"
pass "apt-get remove leaves the database and $INI"

apt_get install "$DEB"
grep -q "edited by the office" "$INI" || fail "reinstalling replaced the edited $INI"
[ "$(stat -c '%U:%G %a' "$DATA")" = "root:varnok 2770" ] || fail "reinstalling changed $DATA"
(cd / && varnok-db export stud "$DATABASE" "$WORK/students-after.csv") >/dev/null 2>&1 \
  || fail "the database cannot be read after reinstalling"
grep -q 20990001 "$WORK/students-after.csv" || fail "the clerk's row is gone after reinstalling"
pass "reinstalling keeps the edited $INI and the database"

# --- purge ------------------------------------------------------------------
apt_get purge varnok
[ ! -e "$INI" ] || fail "apt-get purge left $INI"
[ -f "$DATABASE" ] || fail "apt-get purge deleted the school's database"
pass "apt-get purge removes $INI and keeps the database"
