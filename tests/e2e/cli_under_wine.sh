#!/usr/bin/env bash
# cli_under_wine.sh - the console tool's data-driven cases (cli_tests) run
# against the Windows build, vorlaxe-cli.exe, under Wine: both builds must
# agree byte for byte. The tool's streams are in the platform's text mode,
# so CR LF counts as LF; cases marked linux_only are left out.
#
# Then a file in a folder named 固件 converts in a prefix whose code page
# (1252, English) lacks those characters: only the tool's own UTF-8 code
# page lets the name through, and the image must equal the Linux tool's.
#
#   cli_under_wine.sh --windows-build DIR --cli-tests EXE --linux-tool EXE
#                     --example HEX
#
# Exit status 0 passed, 1 failed, 77 skipped (under CI=true: failed).
set -u
. "$(dirname "$0")/wine_common.sh"

while [ $# -gt 0 ]; do
  case "$1" in
    --windows-build) windows_build=$2 ;;
    --cli-tests) cli_tests=$2 ;;
    --linux-tool) linux_tool=$2 ;;
    --example) example=$2 ;;
    *) e2e_fail "unknown argument $1" ;;
  esac
  shift 2
done

e2e_need_programs wine wineboot wineserver
[ -f "$windows_build/vorlaxe-cli.exe" ] ||
  e2e_skip "$windows_build/vorlaxe-cli.exe is not built (cmake --preset windows && cmake --build --preset windows, or set VORLAXE_WINDOWS_BUILD_DIR)"

e2e_begin
unset DISPLAY WAYLAND_DISPLAY
e2e_make_prefix
cp "$windows_build/vorlaxe-cli.exe" "$E2E_TMP/vorlaxe-cli.exe"

VORLAXE_TOOL_CMD="wine $E2E_TMP/vorlaxe-cli.exe" VORLAXE_STREAMS_CRLF=1 "$cli_tests" || exit 1

echo "-- a file in a folder named 固件"
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  sed -n 's/^ *ACP *REG_SZ *//p' | tr -d '\r')
[ "$acp" = 1252 ] || e2e_fail "the prefix's ANSI code page is '$acp', not 1252"
mkdir -p "$E2E_TMP/固件" "$E2E_TMP/linux"
cp "$example" "$E2E_TMP/固件/app.hex"
cp "$example" "$E2E_TMP/linux/app.hex"
"$linux_tool" -b "$E2E_TMP/linux/app.hex" >/dev/null 2>&1 || e2e_fail "the Linux tool failed on $example"
(cd "$E2E_TMP" && wine vorlaxe-cli.exe -b 固件/app.hex >cli.out 2>cli.err) ||
  e2e_fail "vorlaxe-cli.exe failed on 固件/app.hex: $(cat "$E2E_TMP/cli.err")"
cmp "$E2E_TMP/固件/app.bin" "$E2E_TMP/linux/app.bin" || e2e_fail "固件/app.bin differs from the Linux tool's"
# Messages name the file in UTF-8 bytes.
(cd "$E2E_TMP" && wine vorlaxe-cli.exe -b 固件/none.hex >/dev/null 2>cli.err)
grep -q "Input file 固件/none.hex cannot be opened." "$E2E_TMP/cli.err" ||
  e2e_fail "the message does not name 固件/none.hex in UTF-8: $(cat "$E2E_TMP/cli.err")"
echo "passed"
