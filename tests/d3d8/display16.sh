#!/usr/bin/env bash
# Runs a Direct3D 8 test program on a display of its own at 16 bits per
# pixel (an Xvfb started here and stopped again), in its own Wine prefix,
# with HS_EXPECT_16BIT=1 so that the program checks the R5G6B5 paths.
#
#   display16.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/hs-display16" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    touch "$prefix/hs-display16"
  fi
) 9>"$prefix.lock"
xvfb_pid=
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 640x480x16 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  break
done
[ -n "$xvfb_pid" ] || { echo "no free display for the 16-bit Xvfb"; exit 1; }
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export HS_EXPECT_16BIT=1
status=0
wine "$@" || status=$?
# The prefix's wineserver goes before the display it drew on.
wineserver -k >/dev/null 2>&1 || true
exit $status
