#!/usr/bin/env bash
# Fails when a C++ source of src, tests, fuzz or bench differs from what clang-format makes of it with the
# repository's .clang-format, and names those files. clang-format 14 is the reference (what Debian 12
# ships); other versions may disagree on a few constructs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null || { echo "[format] clang-format not found; run tools/setup.sh" >&2; exit 1; }
report=$(find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror 2>&1) && exit 0
printf '%s\n' "$report" | head -n 60 >&2
files=$(printf '%s\n' "$report" | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
echo "[format] not formatted: $(echo $files); mend with: clang-format -i FILE..." >&2
exit 1
