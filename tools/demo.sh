#!/usr/bin/env bash
# Builds the console tool (installing the compiler and CMake first when they
# are missing and this runs as root on Debian) and converts the bundled
# example firmware image, examples/blinky.hex, into examples/blinky.bin.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q --no-install-recommends cmake make g++
  fi
fi
cmake --preset default -DVORLAXE_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default --target vorlaxe -j "$(nproc)"
build/vorlaxe examples/blinky.hex
ls -l examples/blinky.bin
