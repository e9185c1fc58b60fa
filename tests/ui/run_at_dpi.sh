#!/usr/bin/env bash
# Runs the UI test binary under Wine with another screen resolution: a Wine prefix of its own (a copy of the
# shared one, made once) whose LogPixels is set to DPI, so the program and the tests see that scale, on a
# virtual display and Wine desktop of SIZE (2400x1600 unless given, room for the whole window at 144 dpi;
# 1920x1080 at 144 dpi is the common laptop at 150 %, where the window must shrink to fit).
# Usage: run_at_dpi.sh DPI [SIZE] UI_TESTS_EXE [gtest arguments...]
set -euo pipefail
dpi=$1
shift
size=2400x1600
if [[ ${1:-} =~ ^[0-9]+x[0-9]+$ ]]; then
  size=$1
  shift
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tools/wine-env.sh
source "$repo/tools/wine-env.sh"
ensure_prefix  # the shared prefix, the source of the copy

dpi_prefix="$TARNWICK_CACHE/wineprefix-dpi"
(
  flock 7
  if [ ! -f "$dpi_prefix/.tarnwick-prefix-v3" ]; then
    wineserver -k 2>/dev/null || true  # the shared prefix's registry is written out before it is copied
    wineserver -w 2>/dev/null || true
    rm -rf "$dpi_prefix"
    cp -a "$WINEPREFIX" "$dpi_prefix"
  fi
) 7>"$dpi_prefix.lock"

export TARNWICK_WINEPREFIX="$dpi_prefix" WINEPREFIX="$dpi_prefix"
wineserver -k 2>/dev/null || true  # a server of an earlier run would keep its display and scale
wineserver -w 2>/dev/null || true
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true  # the new scale is read when the server starts again
wineserver -w 2>/dev/null || true

if [ -z "${DISPLAY:-}" ]; then  # a display of this run's own, large enough
  for n in $(seq 150 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
      sleep 0.05
    done
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      export DISPLAY=":$n"
      trap 'wineserver -k 2>/dev/null; kill "$xvfb_pid" 2>/dev/null' EXIT
      break
    fi
  done
fi
TARNWICK_TEST_DPI=$dpi "$repo/tools/wine-run.sh" "$@"
