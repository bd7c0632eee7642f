#!/usr/bin/env bash
# Checks the JavaScript of web/ and tests/web/ against .prettierrc.json
# without changing it, as tools/format-check.sh does for the C++.
#
#   tools/web-format-check.sh            every .js and .mjs file of web/ and tests/web/
#   tools/web-format-check.sh FILE...    just these
#   tools/web-format-check.sh --write    formats them in place instead
#
# The formatter comes from the npm registry into the build folder, as
# tools/test.sh installs it (prettier, pinned to its major version).
# Exit status 0 when nothing would change, 1 otherwise, 2 without the tool.
set -euo pipefail
cd "$(dirname "$0")/.."

tools=${VORLAXE_TEST_TOOLS:-build-wasm/test-tools/node_modules}
prettier=$tools/prettier/bin/prettier.cjs
[ -f "$prettier" ] || { echo "web-format-check: $prettier is not installed (see tools/test.sh)" >&2; exit 2; }

mode=--check
if [ "${1:-}" = --write ]; then
  mode=--write
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- web tests/web | grep -E '\.(js|mjs)$')
fi

# --check names each file that would change; --write names each file.
if node "$prettier" --config .prettierrc.json --no-editorconfig "$mode" "${files[@]}"; then
  echo "web-format-check: ${#files[@]} files, none would change"
else
  [ "$mode" = --write ] || echo "web-format-check: the files above would change (tools/web-format-check.sh --write)"
  exit 1
fi
