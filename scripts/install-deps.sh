#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Installs only what is missing; works as root or through sudo.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build g++ clang libclang-rt-14-dev mold pkg-config ccache clang-format
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # platform libraries
  libplist-dev libplist-utils libsoxr-dev librtaudio-dev libjack-jackd2-dev librtmidi-dev libsqlite3-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev qt6-base-dev libpng-dev zlib1g-dev
  # peers used only by tests and benchmarks
  jackd2 sox libsndfile1-dev sndfile-programs ffmpeg aubio-tools libaubio-dev soundstretch time python3-numpy python3-scipy python3-soundfile pngcheck libsoundtouch-dev librubberband-dev
  xvfb xauth xdotool openbox qt6-qpa-plugins fonts-dejavu-core
  # screen captures of the real-window tests: xwd grabs the virtual screen, netpbm turns it into pictures
  x11-apps netpbm
)
# An outside MIDI clock for the sync tests.
PACKAGES+=(jack-midi-clock)
# The sound systems' client libraries: the hardware check asks each one for a device to play into.
PACKAGES+=(libasound2-dev libpulse-dev libjack-jackd2-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
[ "$(id -u)" -eq 0 ] || SUDO=(sudo -E)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
