#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a set time, each on a
# scratch copy of its seed corpus fuzz/corpus/NAME/ (new inputs never go into
# the repository). Fails when a target fails; the crashing input and the log
# are left in BUILD_DIR/fuzz-work/. With JOBS above 1, each target runs as
# that many libFuzzer processes (-fork) sharing its corpus.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [JOBS]
set -u
build=$1
seconds=$2
jobs=${3:-1}
case $seconds in ''|*[!0-9]*) echo "fuzz/run.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;; esac
case $jobs in ''|*[!0-9]*|0) echo "fuzz/run.sh: JOBS must be a whole number from 1, not '$jobs'" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
work=$build/fuzz-work
mkdir -p "$work/artifacts"
status=0
found=0
for target in "$build"/*_fuzz; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target" _fuzz)
  corpus=$work/corpus/$name
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [ -d "$root/fuzz/corpus/$name" ]; then
    cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  else
    echo "warning: no seed corpus fuzz/corpus/$name/" >&2
  fi
  set -- -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
         -artifact_prefix="$work/artifacts/$name-"
  [ -f "$root/fuzz/dict/$name.dict" ] && set -- "$@" -dict="$root/fuzz/dict/$name.dict"
  # The server's seeds hold a message of 120 KB (arrays nested 60000 deep)
  # and a didChange of 300 changes: its inputs may grow as long.
  [ "$name" = lsp ] && set -- "$@" -max_len=131072
  [ "$jobs" -gt 1 ] && set -- "$@" -fork="$jobs"
  log=$work/$name.log
  if "$target" "$@" "$corpus" > "$log" 2>&1; then
    if [ "$jobs" -gt 1 ]; then
      runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
    else
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    fi
    per=$((${runs:-0} / (seconds > 0 ? seconds : 1)))
    echo "fuzz $name: ok, ${runs:-?} executions in $seconds s, $per a second$([ "$jobs" -gt 1 ] && echo " on $jobs processes")"
  else
    echo "fuzz $name: FAILED (log: $log)" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
if [ "$found" = 0 ]; then
  echo "no fuzz targets in $build" >&2
  exit 1
fi
exit $status
