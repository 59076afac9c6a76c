#!/usr/bin/env bash
# Makes the folder the Win32 build embeds from a package source folder:
#   scripts/make-package.sh SOURCE OUT
# For the sample (samples/package-10.32) the payload files are generated
# first (build/bin/samplegen); then `upkit pack SOURCE -o OUT`. Nothing runs
# when neither the source folder nor the two tools changed since the last
# successful run for the same SOURCE; and the tools themselves rewrite only
# files whose bytes change, so the Win32 build is redone only when the
# package really changed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE OUT" >&2
  exit 2
fi
SOURCE=$1
OUT=$2
BIN=${UPD_BIN_DIR:-build/bin}
SAMPLE=samples/package-10.32
MADE="$OUT.made"

if [ ! -d "$SOURCE" ]; then
  echo "make-package: $SOURCE: not a folder" >&2
  exit 2
fi
source_abs=$(cd "$SOURCE" && pwd -P)
sample_abs=$(cd "$SAMPLE" && pwd -P)

# What the output depends on: the source folder's names, sizes and times,
# the tools, and which folder it is.
fingerprint() {
  {
    echo "$source_abs"
    (cd "$SOURCE" && find . -printf '%p %s %T@\n' | LC_ALL=C sort)
    stat -c '%n %s %Y' "$BIN/upkit" "$BIN/samplegen" 2>/dev/null || true
  } | md5sum | cut -d' ' -f1
}

if [ -f "$MADE" ] && [ -f "$OUT/package.stamp" ] && [ "$(cat "$MADE")" = "$(fingerprint)" ]; then
  exit 0
fi
rm -f "$MADE"
if [ "$source_abs" = "$sample_abs" ]; then
  "$BIN/samplegen" "$SOURCE"
fi
"$BIN/upkit" pack "$SOURCE" -o "$OUT"
fingerprint >"$MADE"
