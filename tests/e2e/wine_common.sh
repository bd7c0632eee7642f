# wine_common.sh - shared by the tests that run the Windows build under
# Wine: their arguments, skipping (or failing under CI=true) when the tools
# are missing, a private scratch folder with its own Wine prefix, and the
# clean-up that ends every process the test started, whatever happened.
#
# Sourced by bash scripts; they call e2e_begin first.

E2E_SKIP=77

# The reason goes to the log; under CI a missing piece is a failure.
e2e_skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL (CI=true, nothing may be skipped): $*" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit "$E2E_SKIP"
}

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A script's arguments, each --some-name VALUE, become the variables
# some_name=VALUE; a name the script does not list fails.
#   e2e_arguments "windows-build probe ..." "$@"
e2e_arguments() {
  local known=" $1 " name
  shift
  while [ $# -gt 0 ]; do
    name=${1#--}
    [[ $1 == --* && $known == *" $name "* && $# -ge 2 ]] || e2e_fail "unknown argument $1"
    printf -v "${name//-/_}" '%s' "$2"
    shift 2
  done
}

e2e_need_programs() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 || e2e_skip "$program is not installed"
  done
}

# Processes to end at exit, by pid; the Wine server of the private prefix
# is ended through the prefix itself.
E2E_PIDS=()
E2E_TMP=

e2e_cleanup() {
  local pid
  # Wine first, so nothing of it is left talking to a vanished display.
  if [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP/prefix" ]; then
    WINEPREFIX="$E2E_TMP/prefix" wineserver -k 2>/dev/null
    WINEPREFIX="$E2E_TMP/prefix" wineserver -w 2>/dev/null
  fi
  for pid in "${E2E_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${E2E_PIDS[@]}"; do
    wait "$pid" 2>/dev/null
  done
  [ -n "$E2E_TMP" ] && rm -rf "$E2E_TMP"
}

e2e_begin() {
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vorlaxe-e2e.XXXXXX") || e2e_fail "no scratch folder"
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM
  export WINEPREFIX="$E2E_TMP/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine converts arguments and the Unix side's texts with the locale's
  # character set: UTF-8, so Chinese texts pass both ways.
  export LC_ALL=C.UTF-8
  unset LANGUAGE
}

# Makes the prefix once per run. Without a display wineboot shows no
# window and takes seconds instead of tens of them; its server must end
# before any window can appear. The .reg file is UTF-16LE with a byte order
# mark, the form regedit reads Chinese names from.
#   e2e_make_prefix [REG-LINES...]   extra lines for the registry, UTF-8
e2e_make_prefix() {
  local reg="$E2E_TMP/setup.reg"
  (
    unset DISPLAY WAYLAND_DISPLAY
    wineboot -i >"$E2E_TMP/wineboot.log" 2>&1 || exit 1
    wineserver -k
    wineserver -w
    if [ $# -gt 0 ]; then
      { printf '\xff\xfe'
        printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' "$@" | iconv -f UTF-8 -t UTF-16LE
      } >"$reg" || exit 1
      wine regedit /S "$reg" >>"$E2E_TMP/wineboot.log" 2>&1 || exit 1
      wineserver -w
    fi
  ) || { cat "$E2E_TMP/wineboot.log" >&2; e2e_fail "could not make the Wine prefix"; }
}
