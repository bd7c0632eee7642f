#!/usr/bin/env bash
# bench/web.sh - the WebAssembly build against the native tool on the 64 MiB
# image (big.hex of bench/make_inputs.cpp): convert() and the vorlaxe bin
# under Node, the page's convert() in headless Chromium, each as a ratio to
# the native tool (whose run is serial), and the page's time from picking
# the file to the download link.
#
#   bench/web.sh              build/ and build-wasm/ (built here when missing)
#   RUNS=7 bench/web.sh       runs each (median)
#
# Needs node, /usr/bin/python3 with selenium, chromium and chromedriver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
runs=${RUNS:-5}

[ -f "$build/CMakeCache.txt" ] || (cd "$root" && cmake --preset default >/dev/null)
cmake --build "$build" --target vorlaxe bench_make_inputs -j "$(nproc)" >/dev/null
[ -f "$root/build-wasm/CMakeCache.txt" ] || (cd "$root" && cmake --preset wasm >/dev/null)
(cd "$root" && cmake --build --preset wasm >/dev/null)

inputs=$build/bench/inputs
stamp=$inputs/.made-from
want=$(sha256sum "$root/bench/make_inputs.cpp" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  mkdir -p "$inputs"
  "$build/bench/bench_make_inputs" "$inputs"
  echo "$want" >"$stamp"
fi

node "$root/bench/web_node.js" "$build/vorlaxe" "$root/build-wasm/npm/vorlaxe" "$inputs/big.hex" "$runs"
/usr/bin/python3 "$root/bench/web_page.py" "$root/build-wasm/web/index.html" "$inputs/big.hex" "$runs" none
/usr/bin/python3 "$root/bench/web_page.py" "$root/build-wasm/web/index.html" "$inputs/big.hex" "$runs" -c
