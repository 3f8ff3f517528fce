# Cross build for 64-bit ARM Linux (arm64) with Debian's aarch64-linux-gnu compiler, against
# the arm64 libraries of a multiarch Debian (dpkg --add-architecture arm64; the -dev packages
# with the :arm64 suffix, which .ci/install-arm64-deps installs).
#
# ctest runs the programs under qemu-user. The program's libraries at run time are the
# machine's own arm64 packages, the same ones an arm64 Debian system has and the package's
# Depends name: qemu's library prefix is the root (-L /), so that the dynamic loader is
# /lib/ld-linux-aarch64.so.1 from libc6:arm64. The cross compiler's runtime in
# /usr/aarch64-linux-gnu (libc6-arm64-cross) is a second copy of the C library, often of
# another Debian revision; with -L /usr/aarch64-linux-gnu, its loader would load libc6:arm64's
# libc.so.6 (which the machine's ld.so.cache names), and a loader and C library of different
# builds hang in the first thread's start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QZX_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QZX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QZX_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QZX_CROSS_TRIPLET})
set(QZX_DEBIAN_ARCHITECTURE arm64)  # the Architecture of the Debian package

# pkg-config reads the arm64 .pc files alone: the build machine's own never name a library
# that the cross linker would then refuse or, worse, take.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QZX_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(QZX_QEMU_AARCH64 qemu-aarch64)
if(QZX_QEMU_AARCH64)
  if(NOT EXISTS /lib/ld-linux-aarch64.so.1)
    message(FATAL_ERROR "qemu-aarch64 runs the arm64 programs with the machine's arm64 C library, "
                        "which is missing: bash .ci/install-arm64-deps installs it (libc6:arm64)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QZX_QEMU_AARCH64} -L /)
endif()
