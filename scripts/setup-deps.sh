#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need.
# Idempotent: when every package is already installed it returns at once.
set -euo pipefail

packages=(
  # build tools
  cmake ninja-build ccache pkg-config g++ clang-14 libclang-rt-14-dev lld-14
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # compression, archives, hashing
  libzstd-dev zstd libzip-dev zip unzip zlib1g-dev libdeflate-dev libssl-dev
  # images, audio, fonts
  libpng-dev libflac-dev flac libfluidsynth-dev timgm6mb-soundfont
  libfreetype-dev fonts-dejavu-core sox
  # the OPL3 FM-synthesis core (Nuked OPL3) of the FM music renders
  libadplug-dev
  # a Standard MIDI File parser and a command-line player for the music oracles
  python3-mido fluidsynth
  # window, GPU, audio output
  libsdl2-dev libepoxy-dev libegl-dev libgl1-mesa-dri libegl-mesa0 xvfb xauth
  # driving and photographing a test window
  xdotool imagemagick x11-utils
  glslang-tools
  # JSON for everything that is not a format record
  nlohmann-json3-dev
  # independent test oracles
  python3 python3-numpy python3-pil python3-fonttools xorriso pngcheck
  # FLIC decoder that checks the movie decoder
  ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "note: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
