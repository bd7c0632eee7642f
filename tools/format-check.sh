#!/usr/bin/env bash
# Checks the C++ sources against .clang-format without changing them.
#
#   tools/format-check.sh            every source of core/ gui/ cli/ tests/ tools/ bench/ web/wasm/
#   tools/format-check.sh FILE...    just these
#
# Prints each place clang-format would change and how many lines that is;
# exit status 0 when nothing would change, 1 otherwise, 2 without the tool.
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "format-check: $format is not installed" >&2; exit 2; }

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- core gui cli tests tools bench web/wasm | grep -E '\.(cpp|h)$')
fi

changed=0
for file in "${files[@]}"; do
  lines=$("$format" --style=file "$file" | diff "$file" - | grep -c '^>' || true)
  if [ "$lines" -gt 0 ]; then
    "$format" --style=file --dry-run "$file" 2>&1 | grep -E '^[^ ].*: (warning|error):' || true
    echo "$file: $lines lines would change"
    changed=$((changed + lines))
  fi
done
echo "format-check: ${#files[@]} files, $changed lines would change"
[ "$changed" -eq 0 ]
