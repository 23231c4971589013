#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quiet and quick
# when everything is present; runs apt-get update only when something is missing.
# Optional groups, named as arguments, add packages only some commands need:
#   clang  the clang-14 compiler and its sanitizer and libFuzzer runtimes
#          (scripts/sanitize.sh --compiler clang, the libFuzzer builds)
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libbz2-dev libfreetype-dev
  libjson-c-dev libzip-dev libogg-dev libvorbis-dev libbox2d-dev libimgui-dev libstb-dev
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev
  xvfb xauth x11-utils
  libcurl4-openssl-dev libssl-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  fonts-dejavu-core
  # the CJK characters of the game's fonts (tools/content_art, content/fonts/cjk.txt)
  fonts-noto-cjk
  lua5.4 liblua5.4-dev luajit
  libboost-dev
  libexpat1-dev libyaml-dev libxml2-dev
  # the benchmarks' reference mixer (bench_mixer); nothing else links it
  libopenal-dev
  # the Markdown benchmark's reference converter (bench_vorozera_markdown)
  libcmark-dev
)
for group in "$@"; do
  case "$group" in
    clang) PACKAGES+=(clang-14 libclang-rt-14-dev) ;;
    *) echo "setup.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "There is no sudo here: install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
