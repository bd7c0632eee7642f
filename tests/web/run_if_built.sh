#!/bin/sh
# run_if_built.sh FILE COMMAND...: runs the command when the WebAssembly
# build made FILE; otherwise skips (77), or fails under VORLAXE_WEB_REQUIRED=1.
needed=$1
shift
if [ ! -e "$needed" ]; then
  echo "not built: $needed (cmake --preset wasm && cmake --build --preset wasm)"
  [ "${VORLAXE_WEB_REQUIRED:-0}" = 1 ] && exit 1
  exit 77
fi
exec "$@"
