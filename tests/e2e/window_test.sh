#!/usr/bin/env bash
# window_test.sh - the window program vorlaxe.exe as a person uses it, under
# Wine in a private X server, driven by xdotool with the mouse and the
# keyboard. What the windows show is read as text by the test's own probe
# (winprobe.exe), not compared as pixels; screenshots of the main window,
# the open dialog, the About box, a shortened status line and the status of
# a run with input errors are left in the artifacts folder. The prefix keeps Wine's code page for an English
# locale, 1252, so a Chinese folder name passes only through the programs'
# own UTF-8 code page.
#
#   window_test.sh --windows-build DIR --probe EXE --linux-tool EXE
#                  --example HEX --artifacts DIR
#
# Exit status 0 passed, 1 failed, 77 skipped (tools or build missing;
# under CI=true that fails instead).
set -u
. "$(dirname "$0")/wine_common.sh"

e2e_arguments "windows-build probe linux-tool example artifacts" "$@"

e2e_need_programs wine wineboot wineserver Xvfb xdotool import iconv cmp
[ -f "$windows_build/vorlaxe.exe" ] ||
  e2e_skip "$windows_build/vorlaxe.exe is not built (cmake --preset windows && cmake --build --preset windows, or set VORLAXE_WINDOWS_BUILD_DIR)"
[ -f "$probe" ] || e2e_skip "the probe $probe is not built (it needs x86_64-w64-mingw32-g++)"
fc-list 2>/dev/null | grep -q "WenQuanYi Micro Hei" || e2e_skip "the font WenQuanYi Micro Hei (fonts-wqy-microhei) is not installed"

started=$(date +%s)
e2e_begin
mkdir -p "$artifacts" && rm -f "$artifacts"/*.png "$artifacts"/*.err

# ------------------------------------------------------------------------
# The prefix, the display and the helpers
# ------------------------------------------------------------------------

# The program asks for "微软雅黑" and its About box for "MS Shell Dlg";
# both become the installed Chinese font. The virtual desktop fills the
# screen, so Wine's screen coordinates are the X server's.
e2e_make_prefix \
  '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
  '"微软雅黑"="WenQuanYi Micro Hei"' \
  '"MS Shell Dlg"="WenQuanYi Micro Hei"' \
  '' \
  '[HKEY_CURRENT_USER\Software\Wine\Explorer]' \
  '"Desktop"="Default"' \
  '' \
  '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' \
  '"Default"="1024x768"' \
  ''

# -displayfd lets the server take a display number nobody else holds.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$E2E_TMP/display" 2>"$E2E_TMP/xvfb.log" &
E2E_PIDS+=($!)
for _ in $(seq 100); do
  [ -s "$E2E_TMP/display" ] && break
  kill -0 "${E2E_PIDS[-1]}" 2>/dev/null || break
  sleep 0.1
done
[ -s "$E2E_TMP/display" ] || { cat "$E2E_TMP/xvfb.log" >&2; e2e_fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$E2E_TMP/display")"

cp "$probe" "$E2E_TMP/winprobe.exe"
probe() { wine "$E2E_TMP/winprobe.exe" "$@"; }

step() { echo "-- $*"; }

shot() {
  import -window root "$artifacts/$1" || e2e_fail "no screenshot $1"
  echo "   screenshot $artifacts/$1"
}

# A failed check leaves a picture of the screen and the program's streams.
check_failed() {
  import -window root "$artifacts/failure.png" 2>/dev/null
  cp "$E2E_TMP"/program*.err "$artifacts/" 2>/dev/null
  e2e_fail "$*"
}

# expect TEXT LINE...: every LINE is one whole line of TEXT
expect() {
  local text=$1 line
  shift
  for line in "$@"; do
    grep -Fxq -- "$line" <<<"$text" || check_failed "expected the line
  $line
in
$text"
  done
}

# wait_for WHICH [ID is|starts TEXT]: sets dump to the probe's dump once
# it holds (no subshell, so a failure ends the test)
dump=
wait_for() {
  dump=$(probe wait "$1" 20000 "${@:2}") || check_failed "$1 window: ${*:2} did not come"
}

wait_gone() { probe gone "$1" 10000 || check_failed "the $1 window did not close"; }

status_is() { wait_for main 1 is "$1"; }

click() {
  local point
  point=$("$@") || check_failed "no point to click for: $*"
  # shellcheck disable=SC2086
  xdotool mousemove $point click 1
}

program_pid=
start_program() {
  ( cd "$E2E_TMP/data" && exec wine "$E2E_TMP/vorlaxe.exe" >"$E2E_TMP/program$1.out" 2>"$E2E_TMP/program$1.err" ) &
  program_pid=$!
  E2E_PIDS+=($program_pid)
}

# ends_with_status_0: the program ends within the time bound, status 0
ends_with_status_0() {
  local deadline=$((SECONDS + 20)) status
  while kill -0 "$program_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || check_failed "the program did not end"
    sleep 0.05
  done
  wait "$program_pid"
  status=$?
  [ "$status" = 0 ] || check_failed "the program ended with status $status"
}

# The Z:\ form of a Unix path, as the open dialog takes and returns it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# choose FILE: browse, type the file's path into the name field, Enter
choose() {
  click probe point main 2
  wait_for open
  xdotool type --delay 2 "$(windows_path "$1")"
  xdotool key Return
  status_is "$(windows_path "$1")"
}

# choose_by_text FILE: browse, set the name field to the file's path
# (through the probe: xdotool cannot type every script), Enter; the status
# line starts with the path (a long one is shortened)
choose_by_text() {
  local path
  path=$(windows_path "$1")
  click probe point main 2
  wait_for open
  probe settext open 1148 "$path" || check_failed "could not set the open dialog's file name"
  xdotool key Return
  wait_for main 1 starts "${path:0:24}"
}

# A folder name in a script the prefix's code page (1252) lacks, and one
# long enough that a message naming it does not fit the status line.
chinese_folder="$E2E_TMP/data/固件"
long_folder="$E2E_TMP/data/a-folder-whose-name-makes-every-message-about-it-longer-than-one-line"
mkdir -p "$E2E_TMP/data" "$E2E_TMP/linux" "$chinese_folder" "$long_folder"
cp "$windows_build/vorlaxe.exe" "$E2E_TMP/vorlaxe.exe"
cp "$example" "$E2E_TMP/data/app.hex"
cp "$example" "$E2E_TMP/data/x.bin"
cp "$example" "$chinese_folder/app.hex"
cp "$example" "$long_folder/x.bin"
# One malformed line among good ones: the image is written, the run fails.
printf '%s\n' ':020000040800F2' ':10000000000102030405060708090A0B0C0D0E0F78' \
  ':0400200011ZZ3344AA' ':00000001FF' >"$E2E_TMP/data/bad.hex"
cp "$example" "$E2E_TMP/linux/app.hex"
"$linux_tool" "$E2E_TMP/linux/app.hex" >/dev/null 2>&1 || e2e_fail "the Linux tool failed on $example"
[ -s "$E2E_TMP/linux/app.bin" ] || e2e_fail "the Linux tool wrote an empty image of $example"
echo "   prefix and display ready after $(($(date +%s) - started)) s"

# ------------------------------------------------------------------------
# The main window as it opens
# ------------------------------------------------------------------------

step "main window: place, size, controls, texts, fonts"
start_program 1
wait_for main
main=$dump
expect "$main" \
  "window class=VORLAXE x=200 y=200 w=465 h=250 enabled=1 title=Vorlaxe" \
  "control id=2 class=Button x=30 y=110 w=150 h=50 style=50808000 text=浏览..." \
  "control id=3 class=Button x=230 y=110 w=150 h=50 style=50808000 text=转换成bin"
grep -Eq '^control id=1 class=Static x=30 y=20 w=384 h=32 style=50800000 text=    [^ ].+$' <<<"$main" ||
  check_failed "the status line is not the greeting (four blanks, then text): $main"
fonts=$(probe fonts)
expect "$fonts" "font request=微软雅黑 face=微软雅黑 missing=0" "font request=MS Shell Dlg face=MS Shell Dlg missing=0"
shot main_window.png

# ------------------------------------------------------------------------
# The About box: three ways in, four ways out. The accelerators come first,
# while the main window itself has the keyboard focus (a clicked button
# would take it).
# ------------------------------------------------------------------------

step "About box by Alt+?, closed by Enter"
xdotool mousemove 900 700
xdotool key alt+question
wait_for about
about=$dump
# Pixel places in the box follow from its dialog units and font; the
# template's own numbers are fixed by the resource script.
about_has() {
  grep -Eq "$1" <<<"$about" || check_failed "the About box lacks $2: $about"
}
about_has '^window class=#32770 .* enabled=1 title=关于 Vorlaxe$' "its caption"
about_has '^control id=-1 class=Static .* style=50000003 ' "the icon control"
about_has '^control id=-1 class=Static .* style=50020080 text=Vorlaxe，1\.05 版$' "the version text"
about_has '^control id=-1 class=Static .* style=50020000 text=..' "the second line"
about_has '^control id=1 class=Button .* style=50030001 text=确定$' "the default button"
expect "$(probe dump main)" "window class=VORLAXE x=200 y=200 w=465 h=250 enabled=0 title=Vorlaxe"
shot about_box.png
xdotool key Return
wait_gone about

step "About box by Alt+/, closed by Esc"
xdotool key alt+slash
wait_for about
xdotool key Escape
wait_gone about

step "About box by the menu, closed by its button"
xdotool key alt+h a
wait_for about
click probe point about 1
wait_gone about

step "About box by the menu, closed by its close box"
xdotool key alt+h a
wait_for about
click probe closebox about
wait_gone about
expect "$(probe dump main)" "window class=VORLAXE x=200 y=200 w=465 h=250 enabled=1 title=Vorlaxe"

# ------------------------------------------------------------------------
# The two buttons
# ------------------------------------------------------------------------

step "convert before any choice"
click probe point main 3
status_is "  还没有装载HEX文件！"

step "browse: the open dialog with the HEX filter, typed path, Enter"
click probe point main 2
wait_for open 1136 is "Intel HEX Files (*.HEX)"
shot open_dialog.png
xdotool type --delay 2 "$(windows_path "$E2E_TMP/data/app.hex")"
xdotool key Return
status_is "$(windows_path "$E2E_TMP/data/app.hex")"

step "convert: the .bin next to the input, equal to the Linux tool's"
click probe point main 3
status_is " 转换完成！"
cmp "$E2E_TMP/data/app.bin" "$E2E_TMP/linux/app.bin" ||
  check_failed "app.bin written through the window differs from the Linux tool's"

step "a cancelled dialog forgets the choice"
click probe point main 2
wait_for open
xdotool key Escape
status_is "没有选择hex文件！"
click probe point main 3
status_is "  还没有装载HEX文件！"

step "x.bin: the conversion fails, the window stays"
choose "$E2E_TMP/data/x.bin"
click probe point main 3
wait_for main 1 starts " 转换失败："
echo "   $(grep '^control id=1 ' <<<"$dump")"
kill -0 "$program_pid" 2>/dev/null || check_failed "the program ended after the failed conversion"
cmp -s "$example" "$E2E_TMP/data/x.bin" || check_failed "x.bin was changed"

step "a file in a folder named 固件, prefix on code page 1252: the .bin equals the Linux tool's"
acp=$(probe acp)
[ "$acp" = 1252 ] || check_failed "the prefix's ANSI code page is $acp, not 1252"
choose_by_text "$chinese_folder/app.hex"
click probe point main 3
status_is " 转换完成！"
cmp "$chinese_folder/app.bin" "$E2E_TMP/linux/app.bin" ||
  check_failed "固件/app.bin written through the window differs from the Linux tool's"

step "a failure message wider than the status line: one line, ending in …"
choose_by_text "$long_folder/x.bin"
click probe point main 3
wait_for main 1 starts " 转换失败：Input and output filenames ("
shown=$(sed -n 's/^control id=1 .* text=//p' <<<"$dump")
echo "   status: $shown"
[ "${shown: -1}" = "…" ] || check_failed "the long status text does not end in …: $shown"
fit=$(probe fits main 1) || check_failed "the probe could not measure the status line"
echo "   $fit"
read -r width room line height < <(sed 's/[a-z]*=//g' <<<"$fit")
[ "$width" -le "$room" ] || check_failed "the status text is $width pixels wide, the line $room"
[ "$line" -le "$height" ] || check_failed "a line of the font ($line pixels) is higher than the status line ($height)"
expect "$(probe dump main)" \
  "$(grep '^control id=1 ' <<<"$main" | sed 's/ text=.*//') text=$shown"
shot status_shortened.png
cmp -s "$example" "$long_folder/x.bin" || check_failed "the long folder's x.bin was changed"

step "a malformed line: the .bin is written, the status line says the input had errors"
choose_by_text "$E2E_TMP/data/bad.hex"
click probe point main 3
wait_for main 1 starts " 转换完成，但有错误："
echo "   $(grep '^control id=1 ' <<<"$dump")"
[ -s "$E2E_TMP/data/bad.bin" ] || check_failed "bad.bin was not written"
cp "$E2E_TMP/data/bad.hex" "$E2E_TMP/linux/bad.hex"
"$linux_tool" -b "$E2E_TMP/linux/bad.hex" >/dev/null 2>&1
cmp "$E2E_TMP/data/bad.bin" "$E2E_TMP/linux/bad.bin" ||
  check_failed "bad.bin written through the window differs from the Linux tool's"
shot status_input_errors.png

step "Exit item of the menu: status 0"
click probe menubar main
wait_for popup
click probe centre popup
ends_with_status_0

step "close box: status 0"
start_program 2
wait_for main
click probe closebox main
ends_with_status_0

echo "passed in $(($(date +%s) - started)) s; screenshots in $artifacts"
