#!/usr/bin/env bash
# Checks that no function of core/ is longer than 60 lines, counted from
# the first line of its signature to its closing brace (CODING_STYLE.md).
# It reads the clang-format layout: a function's opening brace stands alone
# at column 0, its closing brace is the next line that begins with one, and
# its signature begins at the last line before it that starts at column 0
# (not a comment or a preprocessor line).
# Exit status 0 when every function keeps the limit, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/../core"

limit=60
awk -v limit="$limit" '
  FNR == 1 { open = 0 }
  /^[^ \t{}#\/]/ { signature = FNR; name = $0 }
  /^\{[ \t]*$/ { if (!open) { open = 1; start = signature; called = name } next }
  /^\}/ {
    if (open) {
      open = 0
      lines = FNR - start + 1
      if (lines > limit) {
        printf "function-length: core/%s:%d has %d lines (at most %d): %s\n", substr(FILENAME, 3), start, lines, limit, called
        long++
      }
      functions++
    }
  }
  END {
    if (long) exit 1
    printf "function-length: %d functions of core/, none over %d lines\n", functions, limit
  }
' $(find . -name '*.cpp' -o -name '*.h' | sort)
