#!/usr/bin/env bash
# Sets up what is missing, checks that the C++ sources are formatted and that their includes point only down
# the layers (seconds), then runs every test suite: the native build, the same logic under AddressSanitizer
# and UndefinedBehaviorSanitizer, then under ThreadSanitizer, and the Windows build under Wine (its unit tests
# and the UI tests that drive tarnwick.exe through its window). Exits non-zero on the first failing step.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/setup.sh"
cd "$here/.."
echo "==== format"
tools/check_format.sh
echo "==== layers"
tools/check_layers.py

for preset in linux linux-asan linux-tsan windows; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "Screenshots of the UI tests: $PWD/build/windows/screenshots/"
