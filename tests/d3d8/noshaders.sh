#!/usr/bin/env bash
# Runs a Direct3D 8 test program in a second Wine prefix whose vertex and
# pixel shader models are capped at 0 (MaxShaderModelVS and
# MaxShaderModelPS under HKCU\Software\Wine\Direct3D): a device there has
# no shader model 1.1, and the program, told so by HS_EXPECT_NO_SHADERS=1,
# checks that everything still draws through fixed function.
#
#   noshaders.sh PREFIX PROGRAM [ARGUMENTS...]
#
# The prefix is made on first use, under a lock so that parallel tests
# wait for it.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/hs-noshaders" ]; then
    wineboot -i >/dev/null 2>&1 || true
    for model in MaxShaderModelVS MaxShaderModelPS; do
      wine reg add 'HKCU\Software\Wine\Direct3D' /v "$model" /t REG_DWORD /d 0 /f >/dev/null 2>&1
    done
    wineserver -w
    touch "$prefix/hs-noshaders"
  fi
) 9>"$prefix.lock"
export HS_EXPECT_NO_SHADERS=1
exec wine "$@"
