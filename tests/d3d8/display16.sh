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
# Xvfb takes a free display number itself and writes it once it accepts
# connections: a number picked here from the free-looking ones could be
# taken by another run's server at the same moment, whose socket this
# program would then draw on until that run ended and took it away.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x16 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$number"' EXIT
for _ in $(seq 100); do
  [ -s "$number" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
n=$(head -n 1 "$number")
[ -n "$n" ] || { echo "the 16-bit Xvfb did not start"; exit 1; }
export DISPLAY=":$n"
export HS_EXPECT_16BIT=1
status=0
wine "$@" || status=$?
# The prefix's wineserver goes before the display it drew on.
wineserver -k >/dev/null 2>&1 || true
exit $status
