#!/bin/bash
# Installs what the build and the tests need on a Debian 12 machine (run as root).
set -euo pipefail
packages=(cmake make g++-mingw-w64-i686-posix wine wine32:i386 googletest nasm
          python3-capstone binutils-mingw-w64-i686 zip unzip locales
          # native sanitizer build, fuzzing, the differential check and the benchmarks
          g++ clang libclang-rt-dev libexpat1-dev libpugixml-dev libtinyxml2-dev
          libbenchmark-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# A Japanese locale: under it Wine gives a process the double-byte ANSI code page 932.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen
fi
