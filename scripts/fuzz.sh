#!/usr/bin/env bash
# scripts/fuzz.sh [seconds] [target...]: fuzzes the targets of tests/fuzz named (all without names) for the given
# seconds each (60 by default), one target at a time with one job, and prints executions, executions per second and
# findings per target. Each run starts from the stored corpus of its target; new inputs and findings stay in the
# fuzzing build folder. Keep a finding by copying it into tests/fuzz/corpus/<target>/ under a name that says its
# fault, so that the ordinary test run replays it.
set -euo pipefail
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GRELVANE_FUZZ_BUILD:-$top/build-fuzz}

"$top/scripts/install-deps.sh" build tests fuzz
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRELVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target fuzz_targets

export QT_QPA_PLATFORM=offscreen
total_findings=0
printf '%-16s %12s %10s %9s\n' target executions "exec/s" findings
names=("$@")
[ ${#names[@]} -gt 0 ] || names=($(cd "$top/tests/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//'))
for name in "${names[@]}"; do
  work="$build/fuzz-work/$name"
  findings="$build/findings/$name"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  # A finding ends the target's run; its input is the file libFuzzer writes into the findings folder.
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$work" "$top/tests/fuzz/corpus/$name" >"$findings.log" 2>&1 || true
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$findings.log")
  count=$(find "$findings" -type f | wc -l)
  total_findings=$((total_findings + count))
  printf '%-16s %12s %10s %9s\n' "$name" "${executions:-?}" "${rate:-?}" "$count"
  [ "$count" -eq 0 ] || find "$findings" -type f -printf '  %p (log: '"$findings.log"')\n'
done
[ "$total_findings" -eq 0 ]
