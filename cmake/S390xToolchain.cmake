# Cross build for 64-bit big-endian Linux (s390x) with Debian's cross compiler, for the core's
# tests on a machine whose byte order is the other one. The cross compiler brings the C and
# C++ libraries (/usr/s390x-linux-gnu); ctest runs the programs under qemu-user with that
# folder as their root, so that they find their loader and libraries there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(QZX_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_C_COMPILER ${QZX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QZX_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QZX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QZX_QEMU_S390X qemu-s390x)
if(QZX_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QZX_QEMU_S390X} -L /usr/${QZX_CROSS_TRIPLET})
endif()
