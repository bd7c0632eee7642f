#!/usr/bin/env bash
# Checks the dependency order of core/ that CODING_STYLE.md writes down.
#
#   tools/layer-check.sh           the includes; the calls too where build/ holds the core's objects
#   tools/layer-check.sh BUILD     the includes, and the calls of BUILD's objects
#
# The folders of core/ stand in an order, and the files of a folder in
# layers. A file includes only files of a lower folder, or of its own
# folder and its own layer or a lower one. And no object of a folder calls
# a function (or reads a variable) that a higher folder defines: read from
# the objects with nm, so a declaration in a lower header cannot hide a
# circle. Exit status 0 when everything keeps the order, 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/core"

# The folder of a file, in their order: the public C header below
# everything, then common/ up to the run in core/ itself, and above it the
# programs' part (files/, a library of its own that libvorlaxe leaves out).
folder_rank() {
  case "$1" in
    vorlaxe.h | vorlaxe_version.h) echo 0 ;;
    common/*) echo 1 ;;
    image/*) echo 2 ;;
    hex/*) echo 3 ;;
    parallel/*) echo 4 ;;
    files/*) echo 6 ;;
    */*) echo unknown ;;
    *) echo 5 ;;
  esac
}

# The layer of a file in its folder, by its name without the extension.
file_layer() {
  case "$1" in
    settings | file_access | hexscan | options | image_map | check | crc_catalogue) echo 0 ;;
    output_file | file_calls | files) echo 0 ;;
    parallel_passes | passes) echo 0 ;;
    vorlaxe | vorlaxe_version) echo 0 ;;
    console | platform) echo 1 ;;
    records | records_internal | input_lines | record_paths | chunk_reading | strict_overlaps) echo 1 ;;
    run | merge | converter) echo 1 ;;
    library) echo 2 ;;
    file_run) echo 1 ;;
    *) echo unknown ;;
  esac
}

# Where each file of core/ lies, by its bare name (includes use bare names).
declare -A place
while read -r path; do
  place[${path##*/}]=$path
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
place[vorlaxe_version.h]=vorlaxe_version.h

rank_of() { # path -> "folder layer", or unknown
  local f l name=${1##*/}
  f=$(folder_rank "$1")
  l=$(file_layer "${name%.*}")
  if [ "$f" = unknown ] || [ "$l" = unknown ]; then echo unknown; else echo "$f $l"; fi
}

status=0
for file in $(printf '%s\n' "${place[@]}" | sort -u); do
  [ -f "$file" ] || continue
  read -r own_f own_l < <(rank_of "$file")
  if [ "$own_f" = unknown ]; then
    echo "layer-check: $file has no layer (add it to tools/layer-check.sh and CODING_STYLE.md)"
    status=1
    continue
  fi
  while read -r included; do
    target=${place[${included##*/}]:-}
    if [ -z "$target" ]; then
      echo "layer-check: $file includes $included, which is no file of core/"
      status=1
      continue
    fi
    read -r their_f their_l < <(rank_of "$target")
    if [ "$their_f" = unknown ] || [ "$their_f" -gt "$own_f" ] ||
      { [ "$their_f" -eq "$own_f" ] && [ "$their_l" -gt "$own_l" ]; }; then
      echo "layer-check: $file (folder $own_f, layer $own_l) includes $target (folder $their_f, layer $their_l)"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
[ $status -eq 0 ] && echo "layer-check: every include of core/ keeps the order"

# The calls, from the objects of the core library and of the programs'
# part (the core's generated CRC rows belong to image/).
build=${1:-$root/build}
objects=$build/CMakeFiles
if [ -d "$objects/vorlaxe_core.dir/core" ] && command -v nm >/dev/null; then
  declare -A defined_in
  declare -A object_folder
  while read -r object; do
    relative=${object#"$objects"/*.dir/}
    case $relative in
      core/*) source=${relative#core/} ;;
      generated/*) source=image/${relative##*/} ;;
      *) continue ;;
    esac
    source=${source%.o}
    object_folder[$object]=$(folder_rank "$source")
    while read -r symbol; do
      defined_in[$symbol]=${object_folder[$object]}:${source}
    done < <(nm --defined-only -g "$object" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }')
  done < <(find "$objects/vorlaxe_core.dir" "$objects/vorlaxe_files.dir" -name '*.o' | sort)
  calls=0
  for object in "${!object_folder[@]}"; do
    own=${object_folder[$object]}
    while read -r symbol; do
      where=${defined_in[$symbol]:-}
      [ -n "$where" ] || continue
      if [ "${where%%:*}" -gt "$own" ]; then
        echo "layer-check: ${object#"$objects"/*.dir/} (folder $own) uses $(echo "$symbol" | c++filt), defined in ${where#*:} (folder ${where%%:*})"
        status=1
        calls=1
      fi
    done < <(nm -u "$object" | awk '{ print $2 }')
  done
  [ $calls -eq 0 ] && echo "layer-check: no object of core/ uses a higher folder's function (${build#"$root"/})"
else
  echo "layer-check: no objects in ${build#"$root"/}: the calls were not checked"
fi
exit $status
