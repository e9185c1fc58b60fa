#!/usr/bin/env bash
# Installs what building and testing Tarnwick needs on a Debian machine, then builds the Windows-only
# dependencies (RE2, minizip, Expat, GoogleTest) with MinGW-w64 from Debian's source packages into a cache
# outside the repository. Idempotent: a second run only checks and returns.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/paths.sh
source "$here/paths.sh"

say() { printf '[setup] %s\n' "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  g++ cmake ninja-build make pkg-config dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine xvfb xauth x11-utils imagemagick
  libre2-dev zlib1g-dev libz-mingw-w64-dev libminizip-dev libexpat1-dev libcurl4-openssl-dev
  nlohmann-json3-dev libfmt-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  unicode-data python3 python3-openpyxl unbound openssl python3-dnspython libxlsxwriter-dev dnsperf
  msitools wixl
  clang-19 libclang-rt-19-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
apt_updated=no
apt_update() { [ "$apt_updated" = yes ] || { as_root apt-get update -qq; apt_updated=yes; }; }
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# --- Windows dependencies from Debian's source packages -------------------------------------------

toolchain="$TARNWICK_REPO/cmake/mingw-w64-x86_64.cmake"
jobs=$(nproc)

# Version of the Debian source package behind an installed binary package: the cache key.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

have_deb_src() {
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } \
    | grep -qE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)'
}

# Adds deb-src twins of the configured Debian mirrors (deb822 .sources files and one-line lists).
add_deb_src() {
  local tmp; tmp=$(mktemp -d)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /Types:[[:space:]]*deb([[:space:]]|$)/ && /URIs:[^\n]*debian/ && !/nodesource/ {
           sub(/Types:[[:space:]]*deb/, "Types: deb-src"); print }' "$f" >>"$tmp/deb-src.sources"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]][^#]*debian' "$f" | sed -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/' \
      >>"$tmp/deb-src.list" || true
  done
  [ -s "$tmp/deb-src.sources" ] && as_root cp "$tmp/deb-src.sources" /etc/apt/sources.list.d/tarnwick-deb-src.sources
  [ -s "$tmp/deb-src.list" ] && as_root cp "$tmp/deb-src.list" /etc/apt/sources.list.d/tarnwick-deb-src.list
  rm -rf "$tmp"
  apt_updated=no
  apt_update
}

# Unpacks Debian's source of PKG (Debian patches applied) into DIR; tries the installed version first,
# then any other version apt knows, since the newest security revision is sometimes not downloadable.
fetch_source() {
  local pkg=$1 want=$2 dir=$3 v
  have_deb_src || { say "adding deb-src entries for the configured Debian mirror"; add_deb_src; }
  rm -rf "$dir"; mkdir -p "$dir"
  [ -n "$(apt-cache showsrc "$pkg" 2>/dev/null)" ] || apt_update
  local versions
  versions=$( { echo "$want"; apt-cache showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}'; } | awk '!seen[$0]++')
  for v in $versions; do
    if (cd "$dir" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1); then
      (cd "$dir" && dpkg-source -q -x ./*.dsc src >/dev/null 2>&1)
      return 0
    fi
    rm -f "$dir"/*
  done
  say "could not download the Debian source of $pkg"; return 1
}

# Runs a build step quietly; on failure shows what it printed.
quiet() {
  local log; log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then tail -n 40 "$log" >&2; rm -f "$log"; return 1; fi
  rm -f "$log"
}

build_re2() {
  local prefix=$1 work=$2
  fetch_source re2 "$(source_version libre2-dev)" "$work"
  # The dfsg tarball lacks the generated Unicode tables; Debian's patches point the generators at unicode-data.
  quiet make -C "$work/src" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_groups.cc re2/unicode_casefold.cc
  quiet cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF
  quiet cmake --build "$work/build" -j "$jobs"
  quiet cmake --install "$work/build"
}

build_expat() {
  local prefix=$1 work=$2
  # Workbooks need no DTD processing, and Debian's patched sources do not build with it under MinGW.
  fetch_source expat "$(source_version libexpat1-dev)" "$work"
  local srcdir="$work/src"; [ -f "$srcdir/expat/CMakeLists.txt" ] && srcdir="$srcdir/expat"
  quiet cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DTD=OFF
  quiet cmake --build "$work/build" -j "$jobs"
  quiet cmake --install "$work/build"
}

# minizip needs no build system: four C files against MinGW's zlib.
build_minizip() {
  local prefix=$1 work=$2
  fetch_source minizip "$(source_version libminizip-dev)" "$work"
  local src; src=$(dirname "$(find "$work/src" -name unzip.c -print -quit)")
  mkdir -p "$work/obj" "$prefix/lib" "$prefix/include/minizip"
  for c in ioapi unzip zip iowin32; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$src/$c.c" -o "$work/obj/$c.o" -I"$src" -DNOCRYPT
  done
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libminizip.a" "$work"/obj/*.o
  cp "$src"/{ioapi,unzip,zip,iowin32}.h "$prefix/include/minizip/"
}

build_googletest() {
  local prefix=$1 work=$2
  quiet cmake -S /usr/src/googletest -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF -DBUILD_SHARED_LIBS=OFF
  quiet cmake --build "$work/build" -j "$jobs"
  quiet cmake --install "$work/build"
}

# Each dependency lands in its own prefix named by its version; a stamp marks a finished build.
ensure_dep() {
  local name=$1 version=$2 builder=$3
  local prefix="$TARNWICK_DEPS_DIR/$name-$version" stamp
  stamp="$prefix/.built"
  [ -f "$stamp" ] && return 0
  say "building $name $version for MinGW-w64 (once)"
  local work; work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-$name.XXXXXX")
  rm -rf "$prefix"
  "$builder" "$prefix" "$work"
  touch "$stamp"
  rm -rf "$work"
}

mkdir -p "$TARNWICK_DEPS_DIR"
ensure_dep re2 "$(source_version libre2-dev)" build_re2
ensure_dep expat "$(source_version libexpat1-dev)" build_expat
ensure_dep minizip "$(source_version libminizip-dev)" build_minizip
ensure_dep googletest "$(source_version googletest)" build_googletest

# Header-only libraries come straight from the Debian packages, through a folder that holds nothing else
# (the MinGW build must not see /usr/include as a whole).
headers="$TARNWICK_DEPS_DIR/headers/include"
mkdir -p "$headers"
for h in nlohmann fmt; do ln -sfn "/usr/include/$h" "$headers/$h"; done

# The Windows build finds the prefixes through one file that names them.
deps_file="$TARNWICK_DEPS_DIR/deps.cmake"
{
  echo "# written by tools/setup.sh"
  echo "set(TARNWICK_WIN_PREFIXES"
  for d in re2 expat minizip googletest; do
    pkg=$d; case $d in re2) pkg=libre2-dev ;; expat) pkg=libexpat1-dev ;; minizip) pkg=libminizip-dev ;; esac
    echo "  \"$TARNWICK_DEPS_DIR/$d-$(source_version "$pkg")\""
  done
  echo "  \"$TARNWICK_DEPS_DIR/headers\""
  echo ")"
} >"$deps_file.tmp"
cmp -s "$deps_file.tmp" "$deps_file" 2>/dev/null && rm "$deps_file.tmp" || mv "$deps_file.tmp" "$deps_file"
say "ready (Windows dependencies in $TARNWICK_DEPS_DIR)"
