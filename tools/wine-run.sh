#!/usr/bin/env bash
# Runs a Windows program under Wine; CMake's cross-compiling emulator. Windows console output ends lines
# in CR LF; the CRs are dropped so that ctest reads test names cleanly.
set -euo pipefail
# shellcheck source=tools/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

ensure_display
ensure_prefix
# Keeps the server up between runs, so that a test suite does not pay Wine's start-up each time.
wineserver -p 30 >/dev/null 2>&1 </dev/null || true

# Output goes through files, not pipes: Wine's helper processes (services, the desktop) outlive the program
# and would hold a pipe open, so a caller that reads until end of output (ctest) would wait for them.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
set +e
"$wine" "$@" >"$out" 2>"$err"
rc=$?
tr -d '\r' <"$err" >&2
tr -d '\r' <"$out"
exit "$rc"
