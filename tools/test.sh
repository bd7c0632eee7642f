#!/usr/bin/env bash
# Installs what the tests need (on Debian, as root, only what is missing),
# then builds the Linux, sanitizer and Windows builds and runs every test:
# unit and tool tests, the window program on its stand-in, the Windows
# program under Wine, the sanitizer suites (address and undefined
# behaviour; threads, on the core's tests), the WebAssembly page (headless
# Chromium) and npm package, bounded fuzzing and the packages.
#
#   tools/test.sh            everything
#   FUZZ_SECONDS=10 tools/test.sh   shorter fuzz runs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

packages=(
  cmake make g++ binutils googletest libgtest-dev libbenchmark-dev
  srecord clang-14 libfuzzer-14-dev libclang-rt-14-dev
  g++-mingw-w64-x86-64 wine wine64 xvfb xdotool imagemagick fonts-wqy-microhei fontconfig x11-utils
  groff-base man-db dpkg-dev file lintian hyperfine time python3
  emscripten nodejs chromium chromium-driver python3-selenium
  pkgconf clang-format-14
)
# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package.
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${missing[@]}"
  else
    echo "== missing packages (not root, not installed): ${missing[*]}"
  fi
fi

jobs=$(nproc)

if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  echo "== Windows cross build"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
fi

echo "== Linux build and tests"
cmake --preset default -DVORLAXE_BUILD_TESTS=ON >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" -LE web

# The tools from the npm registry, into the build folder once (its cache
# there makes later installs work offline); no install scripts run, and
# --no-save installs exactly these, so all of them go in one command: the
# page test's accessibility engine, the formatter of the JavaScript and
# the parser its function-length check reads it with.
test_tools=build-wasm/test-tools/node_modules
for tool in axe-core/axe.min.js prettier/bin/prettier.cjs acorn/dist/acorn.js; do
  [ -f "$test_tools/$tool" ] && continue
  npm install --no-save --no-audit --no-fund --ignore-scripts --prefer-offline \
    --cache build-wasm/.npm-cache --prefix build-wasm/test-tools axe-core@4 prettier@3 acorn@8
  break
done

echo "== style: the strict build of the product code, the layout of its sources"
cmake --preset strict >/dev/null
cmake --build --preset strict -j "$jobs"
tools/format-check.sh
tools/layer-check.sh
tools/function-length.sh
tools/web-format-check.sh
node tools/js-function-length.js

echo "== sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -LE 'e2e|web'

echo "== thread sanitizer: the reader's threads and the library's callers side by side"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target core_tests vorlaxe
ctest --preset tsan -j "$jobs" -L core

echo "== WebAssembly build (page and npm package) and its tests"
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
VORLAXE_WEB_REQUIRED=1 ctest --preset default -L web

if [ -x tools/fuzz.sh ]; then
  echo "== bounded fuzzing"
  tools/fuzz.sh "${FUZZ_SECONDS:-60}"
fi

if [ -f build-windows/CMakeCache.txt ]; then
  echo "== Windows package"
  packaging/check-packages.sh build-windows
fi
echo "== all tests passed"
