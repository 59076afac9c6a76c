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

# run_check NAME COMMAND...: a test that is a program; its exit status decides.
run_check() {
  local name=$1; shift
  echo "== $name"
  if "$@" >"$LOG/$name.log" 2>&1; then
    passed=$((passed + 1))
    tail -n 1 "$LOG/$name.log"
  else
    failed=$((failed + 1))
    echo "!! $name failed; see $LOG/$name.log"
    tail -n 5 "$LOG/$name.log"
  fi
}

# The product's folders include only what layers.txt allows; the checker's
# own tests show that it refuses a wrong include.
run_check layers python3 scripts/check-layers.py
run_check layers-checker python3 tests/tools/check_layers_test.py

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
# The Wine user must reach the checkout: a clone under a private folder (such
# as /root) gets search permission on its ancestors, nothing more.
if [ "$(id -u)" -eq 0 ]; then
  dir=$PWD
  while [ "$dir" != / ]; do
    if ! runuser -u "$WINE_USER" -- test -x "$dir"; then
      echo "note: letting $WINE_USER pass through $dir (chmod o+x)"
      chmod o+x "$dir"
    fi
    dir=$(dirname "$dir")
  done
  chmod -R o+rX "$PWD"
fi
WINE_ROOT="$PWD/build/wine"

# make_prefix ENV...: creates the Wine prefix that ENV names and waits until
# it is complete. A first boot now and then leaves a prefix without its
# system libraries (Wine then cannot load kernel32.dll), so an incomplete
# prefix is made again, up to three times.
make_prefix() {
  local prefix arch attempt
  prefix=$(printf '%s\n' "$@" | sed -n 's/^WINEPREFIX=//p')
  arch=$(printf '%s\n' "$@" | sed -n 's/^WINEARCH=//p')
  for attempt in 1 2 3; do
    rm -rf "$prefix"
    as_wine_user "$@" WINEDLLOVERRIDES="mscoree,mshtml=" xvfb-run -a wineboot -i \
      >"$LOG/wineboot-$arch.log" 2>&1
    as_wine_user "$@" wineserver -w >/dev/null 2>&1
    # (No Wine program is started here to check it: one started without a
    # display would leave the prefix's desktop without one for later tests.)
    [ -f "$prefix/drive_c/windows/system32/kernel32.dll" ] && return 0
    echo "note: the Wine prefix $prefix was not complete (attempt $attempt)"
  done
  return 1
}
rm -rf "$WINE_ROOT"
mkdir -p "$WINE_ROOT"
[ "$(id -u)" -eq 0 ] && chown "$WINE_USER": "$WINE_ROOT"
wine_env=(env WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEARCH=win32
          WINEPREFIX="$WINE_ROOT/prefix32")
echo "== creating Wine prefix $WINE_ROOT/prefix32"
make_prefix "${wine_env[@]}" || echo "!! could not make the Wine prefix $WINE_ROOT/prefix32"
run_suite conformance-wine32 as_wine_user "${wine_env[@]}" xvfb-run -a wine "$BIN/conformance_tests.exe"
run_check e2e-dialog-wine32 as_wine_user "${wine_env[@]}" xvfb-run -a -s '-screen 0 1024x768x24' \
  tests/e2e/dialog_smoke.sh "$BIN/VariridaUpdate.exe" "$PWD/$LOG/dialog-102.png"

# Platform detection across Wine's Windows versions and in a 64-bit prefix
# (where the 32-bit test program runs under WOW64): the PlatformDetection
# group once per row, told the edition and class the tables give. The
# simulated machine runs the same group for the same row, so the two
# backends must agree on each. Wine's setting is per program (AppDefaults).
PLATFORM_ROWS_32=(  # version edition class; "default" is the prefix's own (Windows 7)
  "default 20 4" "win10 20 4" "vista 20 4" "win2003 17 2" "winxp 13 2"
  "win2k 11 2" "winme 4 1" "win98 3 1" "win95 0 1" "nt40 7 0")
PLATFORM_ROWS_64=("default 21 5" "winxp64 19 3" "win2003 18 3")
APP_KEY='HKCU\Software\Wine\AppDefaults\conformance_tests.exe'

# platform_rows ARCH ENV... -- ROWS...: runs the rows on both backends.
platform_rows() {
  local arch=$1; shift
  local -a env_cmd=()
  while [ "$1" != "--" ]; do env_cmd+=("$1"); shift; done
  shift
  local row version edition class
  for row in "$@"; do
    read -r version edition class <<<"$row"
    local expect=(UPD_WINE_ARCH="$arch" UPD_EXPECT_EDITION="$edition" UPD_EXPECT_CLASS="$class")
    [ "$version" != default ] && expect+=(UPD_WINE_VERSION="$version")
    run_suite "platform-sim-$arch-$version" env "${expect[@]}" "$BIN/conformance_tests" \
      --gtest_filter='PlatformDetection*'
    if [ "$version" = default ]; then
      as_wine_user "${env_cmd[@]}" wine reg delete "$APP_KEY" /f >/dev/null 2>&1
    else
      as_wine_user "${env_cmd[@]}" wine reg add "$APP_KEY" /v Version /d "$version" /f >/dev/null 2>&1
    fi
    run_suite "platform-wine-$arch-$version" as_wine_user "${env_cmd[@]}" "${expect[@]}" \
      wine "$BIN/conformance_tests.exe" --gtest_filter='PlatformDetection*'
  done
}

as_wine_user "${wine_env[@]}" wineserver -p >/dev/null 2>&1  # one server for the whole matrix
platform_rows win32 "${wine_env[@]}" -- "${PLATFORM_ROWS_32[@]}"
as_wine_user "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true

# The sample machine folders (tests/fixtures/machines): the simulation loads
# each one, scripts/machine-to-wine.sh makes a Wine prefix of it, and the same
# conformance tests read both back through the platform calls.
for machine in tests/fixtures/machines/*/; do
  name=$(basename "$machine")
  folder=$PWD/${machine%/}
  run_suite "machine-$name-sim" env UPD_MACHINE_FOLDER="$folder" "$BIN/conformance_tests" \
    --gtest_filter='MachineFolder*'
  prefix=$WINE_ROOT/machine-$name
  echo "== making Wine prefix $prefix from $machine"
  if as_wine_user env UPKIT="$PWD/$BIN/upkit" scripts/machine-to-wine.sh "$folder" "$prefix" \
      >"$LOG/machine-$name-prefix.log" 2>&1; then
    run_suite "machine-$name-wine" as_wine_user env WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
      WINEPREFIX="$prefix" UPD_MACHINE_FOLDER="$folder" xvfb-run -a wine "$BIN/conformance_tests.exe" \
      --gtest_filter='MachineFolder*'
    as_wine_user env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  else
    echo "!! machine-to-wine.sh failed for $machine; see $LOG/machine-$name-prefix.log"
    broken+=("machine-$name-wine")
  fi
done

# The engine's passes under Wine, in a prefix made from the sample machine
# installed-10.29 (through the real LZ32.DLL and Regsvr32.exe), against the
# simulation of the same machine: the same files, times and values.
engine_prefix=$WINE_ROOT/engine-installed-10.29
run_check e2e-engine-installed-10.29 as_wine_user env BIN="$PWD/$BIN" xvfb-run -a \
  tests/e2e/engine_wine.sh samples/machines/installed-10.29 "$engine_prefix"
as_wine_user env WINEPREFIX="$engine_prefix" wineserver -k >/dev/null 2>&1 || true
rm -rf "$engine_prefix"

wine64_env=(env WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEARCH=win64
            WINEPREFIX="$WINE_ROOT/prefix64")
echo "== creating Wine prefix $WINE_ROOT/prefix64"
make_prefix "${wine64_env[@]}" || echo "!! could not make the Wine prefix $WINE_ROOT/prefix64"
# The whole conformance suite once more on a 64-bit system, where the test
# program runs under WOW64: the file-system redirection, the registry's
# 32-bit view and HKEY_CLASSES_ROOT; the simulation is made 64-bit the same
# way. (Before the server is kept running: the prefix's services would keep
# the suite's output pipe open.)
sixty_four=(UPD_WINE_ARCH=win64 UPD_EXPECT_EDITION=21 UPD_EXPECT_CLASS=5)
run_suite conformance-sim64 env "${sixty_four[@]}" "$BIN/conformance_tests"
run_suite conformance-wine64 as_wine_user "${wine64_env[@]}" "${sixty_four[@]}" xvfb-run -a wine \
  "$BIN/conformance_tests.exe"
as_wine_user "${wine64_env[@]}" wineserver -w >/dev/null 2>&1
as_wine_user "${wine64_env[@]}" wineserver -p >/dev/null 2>&1
platform_rows win64 "${wine64_env[@]}" -- "${PLATFORM_ROWS_64[@]}"
as_wine_user "${wine64_env[@]}" wine reg delete "$APP_KEY" /f >/dev/null 2>&1
# Other programs from a 32-bit program on a 64-bit system: the system's
# registration program (the Wow64 one), the suite's window and service.
# The server kept running for the rows above owns a desktop that programs
# without a display made: end it, so that the windows here get the display.
as_wine_user "${wine64_env[@]}" wineserver -k >/dev/null 2>&1 || true
as_wine_user "${wine64_env[@]}" wineserver -w >/dev/null 2>&1 || true
OTHER_PROGRAMS='ShellTest*:WindowTest*:ServiceTest*:TokenTest*'
run_suite other-programs-sim-win64 env UPD_WINE_ARCH=win64 "$BIN/conformance_tests" \
  --gtest_filter="$OTHER_PROGRAMS"
run_suite other-programs-wine-win64 as_wine_user "${wine64_env[@]}" UPD_WINE_ARCH=win64 \
  xvfb-run -a wine "$BIN/conformance_tests.exe" --gtest_filter="$OTHER_PROGRAMS"
as_wine_user "${wine64_env[@]}" wineserver -k >/dev/null 2>&1 || true

# A restart ends the session: under Wine, ExitWindowsEx runs "wineboot
# --end-session", which ends every program of the prefix that has a window
# and then runs the RunOnce and Run values. So the restart case runs in
# prefixes of its own, thrown away afterwards, never in the ones above.
for arch in win32 win64; do
  restart_env=(env WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEARCH=$arch
               WINEPREFIX="$WINE_ROOT/restart-$arch")
  echo "== creating Wine prefix $WINE_ROOT/restart-$arch"
  if make_prefix "${restart_env[@]}"; then
    run_suite "restart-sim-$arch" env UPD_WINE_ARCH=$arch "$BIN/conformance_tests" \
      --gtest_filter='RestartTest*'
    run_suite "restart-wine-$arch" as_wine_user "${restart_env[@]}" UPD_WINE_ARCH=$arch \
      UPD_ALLOW_RESTART=1 xvfb-run -a wine "$BIN/conformance_tests.exe" --gtest_filter='RestartTest*'
    as_wine_user "${restart_env[@]}" wineserver -k >/dev/null 2>&1 || true
  else
    echo "!! could not make the Wine prefix $WINE_ROOT/restart-$arch"
    broken+=("restart-wine-$arch")
  fi
  rm -rf "$WINE_ROOT/restart-$arch"
done

echo
if [ ${#broken[@]} -gt 0 ]; then
  echo "suites that did not finish: ${broken[*]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#broken[@]} -eq 0 ]
