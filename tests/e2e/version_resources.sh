#!/usr/bin/env bash
# version_resources.sh - both Windows programs, vorlaxe.exe and
# vorlaxe-cli.exe, carry the version resource that Explorer's properties
# show: read under Wine by the probe (winprobe version FILE, through the
# system's own GetFileVersionInfo), the fixed file and product version must
# be the project's, and the strings must name the product, the program and
# the copyright line of the licence.
#
#   version_resources.sh --windows-build DIR --probe EXE --version X.Y.Z
#                        --licence LICENSE
#
# Exit status 0 passed, 1 failed, 77 skipped (under CI=true: failed).
set -u
. "$(dirname "$0")/wine_common.sh"

e2e_arguments "windows-build probe version licence" "$@"

e2e_need_programs wine wineboot wineserver
for program in vorlaxe.exe vorlaxe-cli.exe; do
  [ -f "$windows_build/$program" ] ||
    e2e_skip "$windows_build/$program is not built (cmake --preset windows && cmake --build --preset windows, or set VORLAXE_WINDOWS_BUILD_DIR)"
done
[ -f "$probe" ] || e2e_skip "the probe $probe is not built (it needs x86_64-w64-mingw32-g++)"
copyright=$(grep -m 1 '^Copyright ' "$licence") || e2e_fail "$licence has no copyright line"

e2e_begin
unset DISPLAY WAYLAND_DISPLAY
e2e_make_prefix
cp "$probe" "$E2E_TMP/winprobe.exe"

#   expect_resource PROGRAM DESCRIPTION
expect_resource() {
  local program=$1 description=$2 got want
  cp "$windows_build/$program" "$E2E_TMP/$program"
  (cd "$E2E_TMP" && wine winprobe.exe version "$program" >probe.out 2>probe.err) ||
    e2e_fail "$program: the probe read no version resource: $(cat "$E2E_TMP/probe.err")"
  got=$(tr -d '\r' <"$E2E_TMP/probe.out")
  want="file-version $version.0
product-version $version.0
CompanyName=The Vorlaxe authors
FileDescription=$description
FileVersion=$version
InternalName=$program
LegalCopyright=$copyright
OriginalFilename=$program
ProductName=Vorlaxe
ProductVersion=$version"
  [ "$got" = "$want" ] ||
    e2e_fail "$program: the version resource differs:$(diff <(echo "$want") <(echo "$got") | sed 's/^/  /')"
  echo "$program: version $version, \"$copyright\""
}
expect_resource vorlaxe.exe "Vorlaxe window program: Intel HEX to binary converter"
expect_resource vorlaxe-cli.exe "Vorlaxe console tool: Intel HEX to binary converter"
echo "passed"
