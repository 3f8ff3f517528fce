# The core build: the program's layers and their tests, without the program, for a machine
# the build has no sound library (ALSA) and no access-list libraries (libacl, libattr) for,
# as a cross build for a big-endian machine is (the s390x preset), its tests run under the
# preset's emulator. The layers are the Linux program's with the POSIX host, less the ALSA
# speaker, which a stand-in replaces by no device; the three calls of libacl and libattr
# that the file calls make go to stand-ins that copy where there is nothing to copy and
# refuse otherwise (a replacement that could not keep a file what it is makes the write go
# in place): tests/support/core/StandIns.cpp. GoogleTest is built from its sources, as for
# Windows.
find_package(Threads REQUIRED)

file(GLOB_RECURSE QZX_LAYER_SOURCES RELATIVE ${PROJECT_SOURCE_DIR}/src
     ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM QZX_LAYER_SOURCES host/posix/AlsaSpeaker.cpp run/Main.cpp)
set(QZX_HOST_PLATFORM posix)
set(QZX_HOST_LIBRARIES Threads::Threads qzx_stand_ins)
qzx_add_layers()
add_library(qzx_stand_ins STATIC ${PROJECT_SOURCE_DIR}/tests/support/core/StandIns.cpp)
target_link_libraries(qzx_stand_ins PRIVATE qzx_host_platform)

if(NOT QZX_TESTS)
  return()
endif()
enable_testing()
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The core's tests run under the toolchain's emulator, which is missing "
                      "(qemu-user; or configure with -DQZX_TESTS=OFF)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

set(QZX_CORE_SUPPORT TempDir.cpp RunReset.cpp RunResetGround.cpp FaultPlan.cpp Launcher.cpp
                     DataFiles.cpp ProgramRun.cpp PowerCut.cpp)
list(TRANSFORM QZX_CORE_SUPPORT PREPEND ${PROJECT_SOURCE_DIR}/tests/support/)
add_library(qzx_test_support STATIC ${QZX_CORE_SUPPORT})
target_include_directories(qzx_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(qzx_test_support PUBLIC qzxcore GTest::gtest GTest::gmock)
# The launcher starts forked copies of a test here; the program (and its peak memory's
# launcher) that it would start is not built.
target_compile_definitions(qzx_test_support PUBLIC QZX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  QZX_BINARY_DIR="${PROJECT_BINARY_DIR}" QZXCNVT_PROGRAM="${PROJECT_BINARY_DIR}/no-program"
  QZX_PEAK_MEMORY="${PROJECT_BINARY_DIR}/no-program")

# Every test of the layers but those of what the core leaves out: the ALSA speaker, and the
# program, which the tests of whole runs start (tests/e2e/, tests/run/).
set(QZX_NOT_IN_CORE host/AlsaSpeakerTest.cpp)
file(GLOB QZX_CORE_AREAS RELATIVE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/*)
list(REMOVE_ITEM QZX_CORE_AREAS e2e run support)
foreach(area IN LISTS QZX_CORE_AREAS)
  file(GLOB AREA_SOURCES RELATIVE ${PROJECT_SOURCE_DIR}/tests CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/tests/${area}/*.cpp)
  list(REMOVE_ITEM AREA_SOURCES ${QZX_NOT_IN_CORE})
  if(NOT AREA_SOURCES)
    continue()
  endif()
  list(TRANSFORM AREA_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  add_executable(test_${area} ${AREA_SOURCES})
  target_link_libraries(test_${area} PRIVATE qzx_host_platform qzx_test_support GTest::gtest_main)
  add_test(NAME test_${area} COMMAND test_${area})
  set_tests_properties(test_${area} PROPERTIES TIMEOUT 600)
endforeach()
