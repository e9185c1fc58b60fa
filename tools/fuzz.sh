#!/usr/bin/env bash
# Fuzzes every target (or the ones named) for a given time each, at most 3 at once:
#   tools/fuzz.sh [-t SECONDS] [-j JOBS] [target ...]
# Builds the "fuzz" preset (clang 19, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer). Each
# target grows its own corpus in build/fuzz/work/<target>, seeded from fuzz/corpus/<target>; inputs that
# crash, hang or break a property land in build/fuzz/crashes/<target>/ (add them to fuzz/corpus once the
# fault is mended, so that the test command replays them). Logs: build/fuzz/logs/<target>.log.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/.."

seconds=1800
jobs=3
while getopts "t:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [target ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

command -v clang++-19 >/dev/null || "$here/setup.sh"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 6 >/dev/null
echo "[fuzz] started $(date -u +%H:%M:%S)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

out=build/fuzz
mkdir -p "$out/logs"
run_one() {
  local t=$1
  mkdir -p "$out/work/$t" "$out/crashes/$t"
  echo "[fuzz] $t for ${seconds}s"
  # -rss_limit_mb is the memory bound a single input may take; -timeout the time (seconds).
  "$out/bin/fuzz_$t" "$out/work/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/crashes/$t/" >"$out/logs/$t.log" 2>&1 || true
  local found; found=$(find "$out/crashes/$t" -type f | wc -l)
  echo "[fuzz] $t done: $(grep -o 'cov: [0-9]*' "$out/logs/$t.log" | tail -1), $found finding(s)"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
