#!/usr/bin/env bash
# check-packages.sh - makes the packages of a built tree with CPack and checks
# that every archive holds what ships, and that the .deb passes lintian
# without errors.
#
#   packaging/check-packages.sh BUILD_DIR [OUT_DIR]
#
# BUILD_DIR is a configured and built tree (build/ for Linux: .tar.gz and
# .deb; build-windows/ for the cross build: .zip). The packages go to OUT_DIR
# (default BUILD_DIR/packages). CPACK and CMAKE name the cpack and cmake to
# use (default: those on the PATH); cmake lists and unpacks the .zip.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
    echo "usage: $0 BUILD_DIR [OUT_DIR]  (BUILD_DIR must be configured and built)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
out=${2:-$build/packages}
cpack=${CPACK:-cpack}
cmake=${CMAKE:-cmake}
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi

# Each path must end one entry of the listing (the archive's top folder and
# its ./ differ between the formats).
expect() {
    local package=$1 listing=$2
    shift 2
    for path in "$@"; do
        grep -qxE "(.*/)?$(printf '%s' "$path" | sed 's/[.[\*^$]/\\&/g')" <<<"$listing" ||
            fail "$package has no $path"
    done
}

# The library for other programs (Linux only): archive, header, pkg-config
# file and CMake package, under the prefix's lib folder.
library_files() { # prefix inside the archive
    echo "$1include/vorlaxe.h"
    for path in libvorlaxe.a pkgconfig/vorlaxe.pc cmake/vorlaxe/vorlaxeConfig.cmake \
        cmake/vorlaxe/vorlaxeConfigVersion.cmake cmake/vorlaxe/vorlaxeTargets.cmake; do
        echo "$1lib/$path"
    done
}

shopt -s nullglob
packages=("$out"/*.tar.gz "$out"/*.deb "$out"/*.zip)
[ ${#packages[@]} -gt 0 ] || fail "cpack made no package"

for package in "${packages[@]}"; do
    name=$(basename "$package")
    case "$package" in
    *.tar.gz)
        expect "$name" "$(tar -tzf "$package")" \
            bin/vorlaxe share/man/man1/vorlaxe.1.gz "share/doc/vorlaxe/CRC list.txt" \
            share/doc/vorlaxe/changelog.gz share/doc/vorlaxe/copyright \
            share/doc/vorlaxe/examples/blinky.hex share/doc/vorlaxe/examples/convert_buffer.c
        mapfile -t library < <(library_files "")
        expect "$name" "$(tar -tzf "$package")" "${library[@]}"
        ;;
    *.deb)
        listing=$(dpkg-deb --fsys-tarfile "$package" | tar -t)
        expect "$name" "$listing" \
            usr/bin/vorlaxe usr/share/man/man1/vorlaxe.1.gz "usr/share/doc/vorlaxe/CRC list.txt" \
            usr/share/doc/vorlaxe/changelog.gz usr/share/doc/vorlaxe/copyright \
            usr/share/doc/vorlaxe/examples/blinky.hex usr/share/doc/vorlaxe/examples/convert_buffer.c
        mapfile -t library < <(library_files usr/)
        expect "$name" "$listing" "${library[@]}"
        for field in Package Version Architecture Maintainer Description Section Priority; do
            [ -n "$(dpkg-deb -f "$package" "$field")" ] || fail "$name has no $field"
        done
        # Debian's own package checker: errors fail, warnings are listed.
        if command -v lintian >/dev/null; then
            if ! lintian --fail-on error "$package" >"$out/lintian.log" 2>&1; then
                cat "$out/lintian.log" >&2
                fail "lintian found errors in $name"
            else
                sed -n 's/^W: /lintian warning: /p' "$out/lintian.log"
            fi
        elif [ "${CI:-}" = true ]; then
            fail "lintian is not installed (package lintian)"
        else
            echo "lintian is not installed: $name not checked by it"
        fi
        ;;
    *.zip)
        expect "$name" "$("$cmake" -E tar tf "$package")" \
            vorlaxe.exe vorlaxe-cli.exe "CRC list.txt" README.txt LICENSE.txt blinky.hex
        # The programs must start on a bare Windows: no DLL of the compiler's
        # own runtime may be needed beside them.
        objdump=$(command -v x86_64-w64-mingw32-objdump || true)
        if [ -n "$objdump" ]; then
            unpacked="$out/unzipped"
            rm -rf "$unpacked"
            mkdir -p "$unpacked"
            (cd "$unpacked" && "$cmake" -E tar xf "$package")
            while IFS= read -r -d '' exe; do
                needed=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
                    grep -iE '^(libstdc\+\+|libgcc|libwinpthread)' || true)
                [ -z "$needed" ] || fail "$(basename "$exe") needs $(echo $needed)"
            done < <(find "$unpacked" -name '*.exe' -print0)
        fi
        ;;
    esac
    [ "$failures" -gt 0 ] || echo "ok: $name"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures problem(s) with the packages in $out" >&2
    exit 1
fi
