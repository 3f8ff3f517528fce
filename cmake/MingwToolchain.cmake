# Cross build for 64-bit Windows with Debian's mingw-w64 compiler, posix thread model
# (std::thread, std::mutex and std::condition_variable need it). Every program is linked
# statically, so that one .exe runs on a Windows machine with nothing installed beside it.
# ctest runs the programs under Wine in a prefix of the build's own, so that a test run never
# reads or changes the user's ~/.wine, and never opens a display: the programs are console
# programs, and WINEDEBUG=-all keeps Wine's own diagnostics out of their output. Wine's sound
# drivers are turned off: a test run is silent wherever it runs, and the ALSA driver's
# complaints about a machine without a sound card never reach a program's standard error.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QZX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QZX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QZX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QZX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QZX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QZX_WINE wine)
if(QZX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      WINEDLLOVERRIDES=winealsa.drv,winepulse.drv=d ${QZX_WINE})
endif()
