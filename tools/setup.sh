#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, where missing:
# a 32-bit JDK, the 32-bit C++ toolchain (g++-multilib brings its ASan and
# UBSan runtimes), CMake, Python, JUnit, and for the Windows flavour mingw-w64
# and Wine.
set -euo pipefail

packages=(cmake make python3 g++ g++-multilib junit4 openjdk-17-jdk-headless:i386
          g++-mingw-w64-i686 wine wine32:i386)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
