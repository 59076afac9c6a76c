#!/usr/bin/env bash
# Runs every test suite: the host suites on the simulated machine, then the
# Win32 conformance suite under Wine in a throw-away prefix. Ends with one
# line "N passed, N failed" over all suites; exits non-zero when anything
# failed or a suite did not run.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN=build/bin
LOG=build/test-logs
rm -rf "$LOG"
mkdir -p "$LOG"
chmod 777 "$LOG"

passed=0
failed=0
broken=()

# run_suite NAME COMMAND...: runs one gtest binary and adds its counts.
run_suite() {
  local name=$1; shift
  local xml="$PWD/$LOG/$name.xml"
  local report=$xml
  # A Windows program under Wine sees the host's root as drive Z:.
  case "$name" in *wine*) report="Z:${xml//\//\\}" ;; esac
  echo "== $name"
  "$@" --gtest_output="xml:$report" 2>&1 | tee "$LOG/$name.log" |
    grep -E '^\[  (FAILED|PASSED|SKIPPED) |^\[==========\]|Failure$' || true
  local status=${PIPESTATUS[0]}
  if [ ! -s "$xml" ]; then
    echo "!! $name did not report (exit $status); see $LOG/$name.log"
    broken+=("$name")
    return
  fi
  local counts
  counts=$(python3 - "$xml" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
tests = int(root.get("tests", 0)); fails = int(root.get("failures", 0)) + int(root.get("errors", 0))
skipped = sum(1 for c in root.iter("testcase") if c.find("skipped") is not None or c.get("result") == "skipped")
print(tests - fails - skipped, fails)
PY
)
  passed=$((passed + ${counts% *}))
  failed=$((failed + ${counts#* }))
  if [ "$status" -ne 0 ] && [ "${counts#* }" -eq 0 ]; then
    echo "!! $name exited with $status"
    broken+=("$name")
  fi
}

run_suite unit "$BIN/unit_tests"
run_suite conformance-sim "$BIN/conformance_tests"
[ -x "$BIN/interop_tests" ] && run_suite interop "$BIN/interop_tests"

# The same conformance suite against the real API, under Wine. Wine marks
# read-only files by their Unix permissions, which root ignores: so Wine runs
# as an ordinary user, for whom a read-only file is read-only as on Windows.
WINE_USER=updtest
if [ "$(id -u)" -eq 0 ]; then
  id "$WINE_USER" >/dev/null 2>&1 || useradd -m -s /bin/bash "$WINE_USER"
  as_wine_user() { runuser -u "$WINE_USER" -- env HOME="$(getent passwd "$WINE_USER" | cut -d: -f6)" "$@"; }
else
  as_wine_user() { "$@"; }
fi
WINE_ROOT="$PWD/build/wine"
rm -rf "$WINE_ROOT"
mkdir -p "$WINE_ROOT"
[ "$(id -u)" -eq 0 ] && chown "$WINE_USER": "$WINE_ROOT"
wine_env=(env WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEARCH=win32
          WINEPREFIX="$WINE_ROOT/prefix32")
echo "== creating Wine prefix $WINE_ROOT/prefix32"
as_wine_user "${wine_env[@]}" xvfb-run -a wineboot -i >/dev/null 2>&1
run_suite conformance-wine32 as_wine_user "${wine_env[@]}" xvfb-run -a wine "$BIN/conformance_tests.exe"
as_wine_user "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true

echo
if [ ${#broken[@]} -gt 0 ]; then
  echo "suites that did not finish: ${broken[*]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#broken[@]} -eq 0 ]
