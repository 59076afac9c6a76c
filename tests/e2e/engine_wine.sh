#!/usr/bin/env bash
# The engine's install pass under Wine against the simulation of the same
# machine: a Wine prefix is made from a sample machine folder
# (scripts/machine-to-wine.sh), the suite's control library in it is the
# fixture stand-in answering with the machine's suite folders, and
# engine_run.exe runs the engine's passes there with the package the
# updater carries: expanding through Wine's LZ32.DLL, registering through
# its Regsvr32.exe where an entry asks for it. engine_run_sim runs the same
# code on the simulated machine loaded from the folder. What each leaves
# (every entry's size, content checksum, write time and read-only bit, and
# the RunOnce value) must be the same, and so must the counts of the
# registration runs of the entries that UPD_ENGINE_REGSVR marks as
# self-registering (default "0:4", NvComServer.dll); paths compare without regard to ASCII
# case (Wine spells its system folder "windows"). Creation times cannot be
# compared: a Wine prefix on Linux does not keep them.
#
# usage: engine_wine.sh MACHINE_DIR PREFIX  (as the Wine user, in xvfb-run or
# with DISPLAY set; PREFIX must not exist). BIN names the build's bin folder
# (default build/bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
machine=$(cd "$1" && pwd)
prefix=$2
bin=${BIN:-$root/build/bin}
case $bin in /*) ;; *) bin=$root/$bin ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

UPKIT="$bin/upkit" "$root/scripts/machine-to-wine.sh" "$machine" "$prefix" >"$work/prefix.log" 2>&1 ||
  { cat "$work/prefix.log"; echo "FAIL: machine-to-wine.sh"; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

# A registry value of the machine's registry.reg (its first occurrence), unescaped.
reg_value() {
  sed -n "s/^\"$1\"=\"\\(.*\\)\"\r\?\$/\\1/p" "$machine/registry.reg" | head -n 1 | sed 's/\\\\/\\/g'
}
hex() { printf '%s' "$1" | iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
# The host path of a Windows path in the prefix, matching folder names
# without regard to case.
host_path() {
  local path=$prefix/drive_c part
  local rest=${1#C:\\}
  IFS='\' read -r -a parts <<<"$rest"
  for part in "${parts[@]}"; do
    [ -z "$part" ] && continue
    local found
    found=$(find "$path" -maxdepth 1 -iname "$part" -print -quit 2>/dev/null || true)
    path=${found:-$path/$part}
  done
  printf '%s' "$path"
}

install_folder=$(reg_value InstallLocation)
control=$(host_path "${install_folder}RAVazodez.dll")
[ -f "$control" ] || { echo "FAIL: no control library at $control"; exit 1; }
cp -p "$control" "$work/control.original"
cp "$bin/fixtures/fx_control.dll" "$control"
touch -r "$work/control.original" "$control"
export UPD_FX_COMMON_PATH=$(hex "$(reg_value CommonPath)")
export UPD_FX_FOLDER17=$(hex "$(reg_value SharedLibPath)")
export UPD_ENGINE_REGSVR=${UPD_ENGINE_REGSVR-0:4}

wine "$bin/engine_run.exe" "Z:${work//\//\\}\\wine.txt" >"$work/wine.log" 2>&1 ||
  { cat "$work/wine.log"; echo "FAIL: engine_run.exe under Wine"; exit 1; }
wineserver -w || true
"$bin/engine_run_sim" "$machine" "$bin/VariridaUpdate.exe" "$work/sim.txt"

python3 - "$work/wine.txt" "$work/sim.txt" <<'PY'
import sys
def lines(path):
    out = []
    for line in open(path, 'rb').read().decode('cp932').splitlines():
        out.append(''.join(c.upper() if 'a' <= c <= 'z' else c for c in line))
    return out
wine, sim = lines(sys.argv[1]), lines(sys.argv[2])
if wine != sim:
    import difflib
    print('\n'.join(difflib.unified_diff(sim, wine, 'simulation', 'wine', lineterm='')))
    print('FAIL: the engine left different results under Wine and on the simulation')
    sys.exit(1)
entries = sum(1 for l in sim if l.startswith('ENTRY '))
replaced = next((l.split()[1] for l in sim if l.startswith('REPLACED ')), '0')
print(f'engine under Wine equals the simulation: {replaced} files replaced, {entries} entries compared')
PY
