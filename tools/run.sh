#!/usr/bin/env bash
# Sets up what is missing, builds the Windows program and opens Tarnwick under Wine. Without a display it
# starts a virtual one, takes a screenshot once the window is up and says where it went.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/setup.sh"
cd "$here/.."
cmake --preset windows >/dev/null
cmake --build --preset windows --target tarnwick

# shellcheck source=tools/wine-env.sh
source "$here/wine-env.sh"
had_display=${DISPLAY:-}
ensure_display
ensure_prefix
exe="$PWD/build/windows/bin/tarnwick.exe"

if [ -n "$had_display" ]; then
  echo "Opening Tarnwick on $DISPLAY"
  exec "$wine" "$exe"
fi

echo "No display was set: Tarnwick opens on the virtual display $DISPLAY."
"$wine" "$exe" &
app=$!
trap 'kill "$app" 2>/dev/null || true' INT TERM
shot="$PWD/build/windows/screenshots/run.png"
mkdir -p "$(dirname "$shot")"
for _ in $(seq 60); do
  sleep 0.5
  if xwininfo -root -tree 2>/dev/null | grep -q '"Tarnwick"'; then
    sleep 1  # let it paint
    import -window root "$shot"
    echo "Screenshot of the window: $shot"
    break
  fi
done
echo "Tarnwick is running; close it with Ctrl+C."
wait "$app" || true
