#!/usr/bin/env bash
# The real updater under Wine and Xvfb: it starts, its dialog comes up with
# the title it sets from its string table, a screenshot is kept, and the
# Close button (Alt+C) ends the program.
#
# usage: dialog_smoke.sh EXE SCREENSHOT  (run inside xvfb-run, with WINEPREFIX set)
set -u
exe=$1
shot=$2
title="Nv's Varirida 10.32 アップデータ"

wine "$exe" &
pid=$!

window=""
for _ in $(seq 1 60); do
  window=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.5
done
if [ -z "$window" ]; then
  echo "FAIL: no window titled \"$title\" appeared"
  wineserver -k
  exit 1
fi
sleep 1
import -window root "$shot" || echo "note: no screenshot taken"

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --window "$window" alt+c
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the updater did not end after Close"
  wineserver -k
  exit 1
fi
wait "$pid"
status=$?
echo "ok: dialog \"$title\" shown (screenshot $shot), Close ended the program with status $status"
exit 0
