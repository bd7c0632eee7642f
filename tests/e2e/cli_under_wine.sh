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
# Then inputs above 20 MiB, whose passes read the input in chunks on
# threads: the image and both streams must equal the Linux tool's, also
# where a chunk gives up and the serial reader takes the pass over.
#
# Then the large input through a pipe as standard input, and --output=NUL
# with --json: the report of a run that leaves no file.
#
# Then the Windows build's core with its thread starts failing
# (thread_starts_probe.exe, built by the windows preset): its runs must be
# the serial run, within two minutes.
#
# Last, an image of exactly 2 GiB, more than one write of the C runtime
# takes: written whole, its first and last bytes right (some 5 s; 2 GiB of
# memory and of disk, the file removed at once; skipped with less than
# 3 GiB free).
#
#   cli_under_wine.sh --windows-build DIR --cli-tests EXE --linux-tool EXE
#                     --example HEX
#
# Exit status 0 passed, 1 failed, 77 skipped (under CI=true: failed).
set -u
. "$(dirname "$0")/wine_common.sh"

e2e_arguments "windows-build cli-tests linux-tool example" "$@"

e2e_need_programs wine wineboot wineserver python3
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

echo "-- inputs above 20 MiB, read in chunks side by side"
# 24 MB of 32-byte records from 08000000 on, a type-04 record at each
# 64 KiB, the data from a fixed seed. 'overlap' writes one record of the
# middle twice: pass 2's chunk gives up after the other chunks have read
# their parts, and the serial reader reads the whole file again. 'junk'
# puts a line there that is no record, so that pass 1 gives up as well.
records=320000
mkdir -p "$E2E_TMP/large"
for flaw in none overlap junk; do
  python3 - "$E2E_TMP/large/$flaw.hex" "$flaw" "$records" <<'EOF' || e2e_fail "could not write $flaw.hex"
import random, sys
path, flaw, records = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(1)
def record(offset, kind, data):
    body = bytes([len(data), offset >> 8, offset & 0xFF, kind]) + data
    return ':' + (body + bytes([-sum(body) & 0xFF])).hex().upper()
lines = []
for i in range(records):
    address = 0x08000000 + 32 * i
    if address % 0x10000 == 0:
        lines.append(record(0, 4, (address >> 16).to_bytes(2, 'big')))
    data = rng.randbytes(32)
    lines.append(record(address & 0xFFFF, 0, data))
    if i == records // 2 and flaw == 'overlap':
        lines.append(record(address & 0xFFFF, 0, bytes(b ^ 0x5A for b in data)))
    if i == records // 2 and flaw == 'junk':
        lines.append('junk')
lines.append(':00000001FF')
with open(path, 'w', newline='\n') as f:
    f.write('\n'.join(lines) + '\n')
EOF
done

# Each tool converts a copy of its own; status, streams (the Windows
# tool's CR LF as LF) and the image must be the same.
#   same_as_linux NAME INPUT [OPTIONS...]
same_as_linux() {
  local name=$1 input=$2 dir=$E2E_TMP/large/$1 side
  shift 2
  for side in linux windows; do
    mkdir -p "$dir/$side"
    cp "$E2E_TMP/large/$input" "$dir/$side/in.hex"
  done
  (cd "$dir/linux" && "$linux_tool" -b "$@" in.hex >out 2>err; echo $? >status)
  (cd "$dir/windows" && wine "$E2E_TMP/vorlaxe-cli.exe" -b "$@" in.hex >out.crlf 2>err.crlf
    echo $? >status
    tr -d '\r' <out.crlf >out && tr -d '\r' <err.crlf >err && rm out.crlf err.crlf)
  diff -r "$dir/linux" "$dir/windows" >/dev/null ||
    e2e_fail "$name: vorlaxe-cli.exe differs from the Linux tool: $(diff -r "$dir/linux" "$dir/windows" | head -c 2000)"
  echo "$name: as the Linux tool (status $(cat "$dir/linux/status"))"
}
same_as_linux plain none.hex
# A CRC-32 of the image into its last 4 bytes.
same_as_linux crc none.hex -k 4 -C 4C11DB7 FFFFFFFF t t FFFFFFFF -f "$(printf %08X $((0x08000000 + 32 * records - 4)))"
same_as_linux overlap overlap.hex
same_as_linux junk junk.hex
grep -q "Overlapped record detected" "$E2E_TMP/large/overlap/windows/err" ||
  e2e_fail "overlap.hex: no message about the overlap"
cmp -s "$E2E_TMP/large/plain/windows/in.bin" "$E2E_TMP/large/crc/windows/in.bin" &&
  e2e_fail "the CRC run left the image as it was"

echo "-- standard input and NUL"
# The large input through a pipe, converted from memory in chunks, to
# standard output: the Linux tool's image from the file.
(cd "$E2E_TMP/large" && cat none.hex | wine "$E2E_TMP/vorlaxe-cli.exe" --output=- - >piped.bin 2>piped.err) ||
  e2e_fail "vorlaxe-cli.exe --output=- - failed: $(head -c 2000 "$E2E_TMP/large/piped.err")"
cmp -s "$E2E_TMP/large/piped.bin" "$E2E_TMP/large/plain/linux/in.bin" ||
  e2e_fail "the image of standard input differs from the Linux tool's of the file"
# NUL in any case is the null device: the run reports, and leaves no file.
mkdir -p "$E2E_TMP/nul"
cp "$example" "$E2E_TMP/nul/app.hex"
for name in NUL nul; do
  (cd "$E2E_TMP/nul" && wine "$E2E_TMP/vorlaxe-cli.exe" --json "--output=$name" -b app.hex >report.json 2>report.err) ||
    e2e_fail "--output=$name failed: $(head -c 2000 "$E2E_TMP/nul/report.err")"
  python3 -c "import json, sys; r = json.load(open(sys.argv[1])); assert r['output'] == sys.argv[2] and r['status'] == 0 and r['image_size'] > 0, r" \
    "$E2E_TMP/nul/report.json" "$name" || e2e_fail "--output=$name: not the report of a run into the null device"
done
[ "$(ls "$E2E_TMP/nul")" = "$(printf 'app.hex\nreport.err\nreport.json')" ] ||
  e2e_fail "the runs into NUL left files: $(ls "$E2E_TMP/nul")"
echo "standard input and NUL: as on Linux"

echo "-- thread starts failing"
[ -f "$windows_build/thread_starts_probe.exe" ] ||
  e2e_fail "$windows_build/thread_starts_probe.exe is not built (cmake --build --preset windows)"
mkdir -p "$E2E_TMP/threads"
cp "$windows_build/thread_starts_probe.exe" "$E2E_TMP/threads/"
(cd "$E2E_TMP/threads" && timeout 120 wine thread_starts_probe.exe) ||
  e2e_fail "thread_starts_probe.exe: a run was not the serial run, or did not end (124)"

echo "-- an image of 2 GiB"
huge=$E2E_TMP/huge
mkdir -p "$huge"
free_kib=$(df -Pk "$huge" | awk 'NR == 2 { print $4 }')
[ "${free_kib:-0}" -ge $((3 << 20)) ] ||
  e2e_skip "the 2 GiB image needs 3 GiB free in $huge, there are ${free_kib:-0} KiB"
# 00 at 0, AB at 7FFFFFFF, pad bytes (FF) between: 0x80000000 bytes.
printf ':0100000000FF\n:020000047FFF7C\n:01FFFF00AB56\n:00000001FF\n' >"$huge/g.hex"
(cd "$huge" && wine "$E2E_TMP/vorlaxe-cli.exe" -b g.hex >out 2>err)
status=$?
size=$(stat -c %s "$huge/g.bin" 2>/dev/null)
first=$(od -An -tx1 -N2 "$huge/g.bin" 2>/dev/null | tr -d ' \n')
last=$(od -An -tx1 -j $((0x7FFFFFFE)) "$huge/g.bin" 2>/dev/null | tr -d ' \n')
rm -f "$huge/g.bin"
[ "$status" = 0 ] || e2e_fail "the 2 GiB image: status $status: $(cat "$huge/err")"
[ "$size" = 2147483648 ] || e2e_fail "the 2 GiB image: g.bin has ${size:-no} bytes"
[ "$first" = 00ff ] && [ "$last" = ffab ] ||
  e2e_fail "the 2 GiB image: first bytes $first, last bytes $last (00ff and ffab expected)"
echo "2 GiB image: written, $size bytes"
echo "passed"
