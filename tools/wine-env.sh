# Wine for Tarnwick: one prefix made once, no debug output, no mono/gecko prompts, no menu entries or file
# associations in the Linux desktop for what is installed in the prefix, and a virtual X display when none is
# set. Sourced by wine-run.sh and run.sh; defines ensure_display, ensure_prefix and $wine.
# shellcheck source=tools/paths.sh
source "$(dirname "${BASH_SOURCE[0]}")/paths.sh"

export WINEPREFIX="$TARNWICK_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine || echo /usr/lib/wine/wine64)
mkdir -p "$TARNWICK_CACHE"

# A display: the caller's, else one Xvfb shared by every run on this machine.
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local state="$TARNWICK_CACHE/xvfb-display" n
  exec 8>"$state.lock"; flock 8
  if [ -f "$state" ]; then
    n=$(cat "$state")
    if [ -S "/tmp/.X11-unix/X$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      export DISPLAY=":$n"; exec 8>&-; return 0
    fi
  fi
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    setsid Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp </dev/null >/dev/null 2>&1 8>&- &
    for _ in $(seq 100); do
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
      sleep 0.05
    done
    echo "$n" >"$state"; export DISPLAY=":$n"
    echo "[wine-run] started a virtual display :$n" >&2
    break
  done
  exec 8>&-
}

ensure_prefix() {
  exec 9>"$WINEPREFIX.lock"; flock 9
  if [ ! -f "$WINEPREFIX/.tarnwick-prefix-v3" ]; then
    echo "[wine-run] preparing the Wine prefix $WINEPREFIX (once)" >&2
    wineboot --init >/dev/null 2>&1 9>&- || true
    # A virtual desktop: Wine then draws window frames itself, so screenshots look like Windows even on
    # a bare X server without a window manager.
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 9>&- || true
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1600x1000 /f >/dev/null 2>&1 9>&- || true
    # Wine's own fonts (Marlett draws the caption buttons) are found reliably only in the prefix's Fonts
    # folder; the font cache made during wineboot is dropped and the server restarted so they are seen.
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    "$wine" reg delete 'HKCU\Software\Wine\Fonts\Cache' /f >/dev/null 2>&1 9>&- || true
    wineserver -k 9>&- || true
    wineserver -w 9>&- || true
    touch "$WINEPREFIX/.tarnwick-prefix-v3"
  fi
  exec 9>&-
}
