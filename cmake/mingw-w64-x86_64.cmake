# Cross-compiling for Windows x64 with the posix-thread mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${HS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${HS_MINGW_PREFIX}-windres)
set(CMAKE_AR           ${HS_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${HS_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${HS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine through this wrapper (CTest uses it for every
# executable target).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
