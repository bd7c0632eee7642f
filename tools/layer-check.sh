#!/usr/bin/env bash
# Checks the dependency order of core/ that CODING_STYLE.md writes down:
# each file includes only files of its own layer or of layers below it.
# Exit status 0 when every include keeps the order, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/../core"

# The layer of a file, by its name without the extension; the settings
# records and the public C headers stand below everything.
layer() {
  case "$1" in
    settings | vorlaxe | vorlaxe_version) echo 0 ;;
    console | platform | output_file) echo 1 ;;
    hexscan) echo 2 ;;
    image_map | records | records_internal | input_lines | record_paths | parallel_passes | strict_overlaps) echo 3 ;;
    options | crc_catalogue) echo 4 ;;
    check) echo 5 ;;
    run | converter) echo 6 ;;
    library) echo 7 ;;
    *) echo unknown ;;
  esac
}

status=0
for path in $(find . -name '*.cpp' -o -name '*.h' | sort); do
  file=${path#./}
  name=${file##*/}
  own=$(layer "${name%.*}")
  if [ "$own" = unknown ]; then
    echo "layer-check: $file has no layer (add it to tools/layer-check.sh and CODING_STYLE.md)"
    status=1
    continue
  fi
  while read -r included; do
    theirs=$(layer "${included%.*}")
    if [ "$theirs" = unknown ] || [ "$theirs" -gt "$own" ]; then
      echo "layer-check: $file (layer $own) includes $included (layer $theirs)"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$path")
done
[ $status -eq 0 ] && echo "layer-check: every include of core/ keeps the order"
exit $status
