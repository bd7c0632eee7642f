#!/usr/bin/env bash
# cli_under_wine.sh - the console tool's data-driven cases (cli_tests) run
# against the Windows build, vorlaxe-cli.exe, under Wine: both builds must
# agree byte for byte. The tool's streams are in the platform's text mode,
# so CR LF counts as LF; cases marked linux_only are left out.
#
#   cli_under_wine.sh --windows-build DIR --cli-tests EXE
#
# Exit status 0 passed, 1 failed, 77 skipped (under CI=true: failed).
set -u
. "$(dirname "$0")/wine_common.sh"

while [ $# -gt 0 ]; do
  case "$1" in
    --windows-build) windows_build=$2 ;;
    --cli-tests) cli_tests=$2 ;;
    *) e2e_fail "unknown argument $1" ;;
  esac
  shift 2
done

e2e_need_programs wine wineboot wineserver
[ -f "$windows_build/vorlaxe-cli.exe" ] ||
  e2e_skip "$windows_build/vorlaxe-cli.exe is not built (cmake --preset windows && cmake --build --preset windows)"

e2e_begin
unset DISPLAY WAYLAND_DISPLAY
e2e_make_prefix
cp "$windows_build/vorlaxe-cli.exe" "$E2E_TMP/vorlaxe-cli.exe"

VORLAXE_TOOL_CMD="wine $E2E_TMP/vorlaxe-cli.exe" VORLAXE_STREAMS_CRLF=1 "$cli_tests"
