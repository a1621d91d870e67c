#!/usr/bin/env bash
# A small run of the benchmarks for CTest, so that they keep working: a school
# of a few hundred scores, then every figure once. Its times are not checked.
#   smoke.sh <varnok-bench-gen> <varnok-bench> <varnok.ini> <work folder>
set -euo pipefail
gen="$1" bench="$2" ini="$3" work="$4"
rm -rf "$work"
mkdir -p "$work"
"$gen" "$work/student.mdb" --students 40 --courses 25 --scores 400 --ini "$ini"
"$bench" "$work/student.mdb" --quick --ini "$ini"
