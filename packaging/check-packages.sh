#!/usr/bin/env bash
# check-packages.sh - makes the packages of a built tree with CPack and checks
# that every archive holds what ships, and that each .deb (vorlaxe,
# libvorlaxe1, libvorlaxe-dev) holds exactly its files and passes lintian
# without an error or a warning.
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

# What each package holds, under the prefix inside it.
tool_files() {
    printf '%s\n' bin/vorlaxe share/man/man1/vorlaxe.1.gz "share/doc/vorlaxe/CRC list.txt" \
        share/doc/vorlaxe/changelog.gz share/doc/vorlaxe/copyright \
        share/doc/vorlaxe/examples/blinky.hex share/doc/vorlaxe/examples/convert_buffer.c
}
# The library for other programs (Linux only) in LIBDIR: the shared library
# (SONAME libvorlaxe.so.1), and what a program is built with.
library_runtime_files() { echo "$1/libvorlaxe.so.1"; }
library_dev_files() {
    printf '%s\n' include/vorlaxe.h include/vorlaxe_version.h
    for path in libvorlaxe.so libvorlaxe.a pkgconfig/vorlaxe.pc pkgconfig/vorlaxe-shared.pc \
        cmake/vorlaxe/vorlaxeConfig.cmake cmake/vorlaxe/vorlaxeConfigVersion.cmake \
        cmake/vorlaxe/vorlaxeTargets.cmake; do
        echo "$1/$path"
    done
}
package_docs() { printf 'share/doc/%s/%s\n' "$1" copyright "$1" changelog.gz; }

# The files of a .deb (no folders), without the leading ./
deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./||; /\/$/!p'; }

# A .deb holds exactly the files it should (under usr/), besides the
# CMake package's part for the build type (vorlaxeTargets-release.cmake).
expect_only() {
    local package=$1 listing expected
    listing=$(grep -v '/vorlaxeTargets-[a-z]*\.cmake$' <<<"$2" | sort)
    shift 2
    expected=$(printf 'usr/%s\n' "$@" | sort)
    [ "$listing" = "$expected" ] ||
        fail "$package holds other files than it should:"$'\n'"$(diff <(echo "$expected") <(echo "$listing") || true)"
}

# A .deb's pkg-config files describe the installed /usr: no path relative to
# their own folder, none through a /../, and the library folder the files
# are in.
expect_system_pc() {
    local package=$1 libdir=$2 unpacked="$out/unpacked-$1" pc
    rm -rf "$unpacked"
    dpkg-deb -x "$3" "$unpacked"
    for pc in "$unpacked/usr/$libdir"/pkgconfig/*.pc; do
        grep -qx 'prefix=/usr' "$pc" || fail "$package: $(basename "$pc") has no prefix=/usr"
        grep -qx "libdir=\${prefix}/$libdir" "$pc" ||
            fail "$package: $(basename "$pc") has another libdir than \${prefix}/$libdir"
        ! grep -qE 'pcfiledir|/\.\./' "$pc" || fail "$package: $(basename "$pc") has relative paths"
    done
    [ "$(readlink "$unpacked/usr/$libdir/libvorlaxe.so")" = libvorlaxe.so.1 ] ||
        fail "$package: libvorlaxe.so does not link to libvorlaxe.so.1"
    rm -rf "$unpacked"
}

# Debian's own package checker: no error and no warning.
run_lintian() {
    local name=$1 package=$2 log="$out/lintian-$1.log"
    if command -v lintian >/dev/null; then
        if ! lintian --fail-on error,warning "$package" >"$log" 2>&1; then
            cat "$log" >&2
            fail "lintian found errors or warnings in $name"
        fi
    elif [ "${CI:-}" = true ]; then
        fail "lintian is not installed (package lintian)"
    else
        echo "lintian is not installed: $name not checked by it"
    fi
}

shopt -s nullglob
packages=("$out"/*.tar.gz "$out"/*.deb "$out"/*.zip)
[ ${#packages[@]} -gt 0 ] || fail "cpack made no package"
debs=("$out"/*.deb)
if [ ${#debs[@]} -gt 0 ]; then
    names=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
    [ "$names" = "libvorlaxe-dev libvorlaxe1 vorlaxe " ] ||
        fail "the .deb packages are [$names], not libvorlaxe-dev libvorlaxe1 vorlaxe"
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
    deb_libdir=lib${multiarch:+/$multiarch}
fi

for package in "${packages[@]}"; do
    name=$(basename "$package")
    case "$package" in
    *.tar.gz)
        # The tool and the relocatable library in lib/, as `cmake --install`.
        listing=$(tar -tzf "$package")
        mapfile -t files < <(tool_files; library_runtime_files lib; library_dev_files lib)
        expect "$name" "$listing" "${files[@]}"
        pc=$(tar -xzOf "$package" --wildcards '*/lib/pkgconfig/vorlaxe.pc')
        # shellcheck disable=SC2016 # the literal ${pcfiledir}
        grep -q '^prefix=${pcfiledir}/' <<<"$pc" || fail "$name: vorlaxe.pc is not relative to its folder"
        ;;
    *.deb)
        deb=$(dpkg-deb -f "$package" Package)
        version=$(dpkg-deb -f "$package" Version)
        listing=$(deb_files "$package")
        case "$deb" in
        vorlaxe)
            mapfile -t files < <(tool_files)
            # A static-pie tool (one that needs no library) comes with the
            # lintian override that says it is one on purpose.
            if ! dpkg-deb --fsys-tarfile "$package" | tar -xOf - ./usr/bin/vorlaxe |
                file - | grep -q 'dynamically linked'; then
                files+=(share/lintian/overrides/vorlaxe)
            fi
            expect_only "$name" "$listing" "${files[@]}"
            ;;
        libvorlaxe1)
            mapfile -t files < <(library_runtime_files "$deb_libdir"; package_docs "$deb")
            expect_only "$name" "$listing" "${files[@]}"
            # dpkg-shlibdeps finds the package of a program's libvorlaxe.so.1
            # through these; ldconfig runs through the trigger.
            control="$out/control-$deb"
            rm -rf "$control"
            dpkg-deb -e "$package" "$control"
            grep -qx "libvorlaxe 1 libvorlaxe1 (>= $version)" "$control/shlibs" 2>/dev/null ||
                fail "$name has no shlibs line for libvorlaxe.so.1"
            grep -q '^libvorlaxe.so.1 libvorlaxe1 ' "$control/symbols" 2>/dev/null ||
                fail "$name has no symbols file for libvorlaxe.so.1"
            grep -qx 'activate-noawait ldconfig' "$control/triggers" 2>/dev/null ||
                fail "$name has no ldconfig trigger"
            rm -rf "$control"
            ;;
        libvorlaxe-dev)
            mapfile -t files < <(library_dev_files "$deb_libdir"; package_docs "$deb")
            expect_only "$name" "$listing" "${files[@]}"
            dpkg-deb -f "$package" Depends | grep -q "libvorlaxe1 (= $version)" ||
                fail "$name does not depend on libvorlaxe1 (= $version)"
            expect_system_pc "$deb" "$deb_libdir" "$package"
            ;;
        esac
        for field in Package Version Architecture Maintainer Description Section Priority Source; do
            [ -n "$(dpkg-deb -f "$package" "$field")" ] || fail "$name has no $field"
        done
        run_lintian "$deb" "$package"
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
