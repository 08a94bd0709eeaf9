#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a set time, each on a
# scratch copy of its seed corpus fuzz/corpus/NAME/ (new inputs never go into
# the repository). Fails when a target fails; the crashing input and the log
# are left in BUILD_DIR/fuzz-work/.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -u
build=$1
seconds=$2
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
  log=$work/$name.log
  if "$target" "$@" "$corpus" > "$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ok, $runs executions in $seconds s"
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
