#!/usr/bin/env bash
# machine-to-wine.sh MACHINE_DIR PREFIX: makes a Wine prefix that is the
# machine a machine folder describes (README.md, "Machine folders"), so that
# the real executable can run on the same machine as the simulation.
#
# Run it as the user who runs Wine (not root: Wine marks read-only files by
# their Unix permissions, which root ignores). PREFIX must not exist or be an
# empty folder of that user. It needs upkit (UPKIT, default build/bin/upkit)
# to read the folder the way the simulation does, and xvfb-run when DISPLAY
# is not set.
#
# What it does:
# - WINEARCH win64 when the machine is 64-bit (SixtyFourBit=yes), else win32;
# - Wine's Windows version (HKCU\Software\Wine "Version") from the machine's
#   version record (see platform/sim/wine_version.h; a record that differs
#   from Wine's own for that version is reported, and Wine's wins);
# - the registry through regedit, as a REGEDIT4 file in code page 932 that
#   upkit writes whatever form registry.reg has; registry.reg holds the keys
#   where they really are (on a 64-bit machine the updater's 32-bit view is
#   HKLM\SOFTWARE\Wow6432Node), so the prefix's own regedit (the 64-bit one
#   on a 64-bit prefix) imports it as it is, as the simulation loads it;
# - drive_c into the prefix's drive_c, folder names matched ignoring case
#   (drive_c/Windows/SysWOW64 becomes windows/syswow64). Files that Wine
#   already has under windows/ (its own system libraries, for which the
#   simulation keeps stand-ins) are kept and reported; everything else is
#   copied. Read-only files become read-only (chmod a-w); last-write and
#   last-access times are set (touch). Other attributes and creation times
#   cannot be carried, nor drives other than C:.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 MACHINE_DIR PREFIX" >&2
  exit 2
fi
machine=$(cd "$1" && pwd)
prefix=$2
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
upkit=${UPKIT:-$root/build/bin/upkit}

if [ -e "$prefix" ] && [ -n "$(ls -A "$prefix")" ]; then
  echo "machine-to-wine: $prefix exists and is not empty" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$upkit" machine wine-plan "$machine" >"$work/plan"
"$upkit" machine registry "$machine" >"$work/registry.reg"

arch=$(awk -F'\t' '$1 == "arch" { print $2 }' "$work/plan")
version=$(awk -F'\t' '$1 == "version" { print $2 }' "$work/plan")
awk -F'\t' '$1 == "note" { print "machine-to-wine: " $2 }' "$work/plan" >&2

# Code page 932 is what makes the registry file and the file names mean the same as in the simulation.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi
}

with_display wineboot -i >/dev/null 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$version" /f >/dev/null
regedit='regedit'
wine "$regedit" /S "$(winepath -w "$work/registry.reg")"

# Folders of the machine ("/" and the lower-cased path from C:\) -> their host folder in the prefix.
declare -A placed=(["/"]="$prefix/drive_c")
shopt -s dotglob nullglob

# find_entry DIR NAME: prints the entry of DIR whose name equals NAME ignoring case, if any.
find_entry() {
  local entry base lower=${2,,}
  for entry in "$1"/*; do
    base=${entry##*/}
    if [ "${base,,}" = "$lower" ]; then
      printf '%s' "$entry"
      return
    fi
  done
}

folders=()
while IFS=$'\t' read -r kind attributes written accessed path; do
  case $kind in dir | file) ;; *) continue ;; esac
  parent=${path%/*}
  [ "$parent" = "$path" ] && parent=""
  name=${path##*/}
  into=${placed[/${parent,,}]}
  existing=$(find_entry "$into" "$name")
  if [ "$kind" = dir ]; then
    target=${existing:-$into/$name}
    mkdir -p "$target"
    placed[/${path,,}]=$target
    folders+=("$written"$'\t'"$accessed"$'\t'"$target")
    continue
  fi
  if [ -n "$existing" ]; then
    case ${path,,} in
      windows/*)
        echo "machine-to-wine: keeping Wine's own C:\\${path//\//\\}" >&2
        continue
        ;;
    esac
    chmod u+w "$existing"
    target=$existing
  else
    target=$into/$name
  fi
  cp "$machine/drive_c/$path" "$target"
  touch -m -d "@$written" "$target"
  touch -a -d "@$accessed" "$target"
  if (( 16#$attributes & 1 )); then chmod a-w "$target"; fi
done <"$work/plan"

# Folder times last, deepest first: filling a folder changes its time.
for (( i = ${#folders[@]} - 1; i >= 0; i-- )); do
  IFS=$'\t' read -r written accessed target <<<"${folders[i]}"
  touch -m -d "@$written" "$target"
  touch -a -d "@$accessed" "$target"
done

# The registry reaches the prefix's files when the server ends.
wineserver -w
