# The Windows build: qzxcnvt.exe from the same sources as the Linux program, every layer
# whole, with the Windows host (host/windows/) in place of the POSIX one; and the tests that
# run on Windows, each test program run under Wine as one ctest test. Every program is linked
# statically (cmake/MingwToolchain.cmake): qzxcnvt.exe imports only Windows' own libraries.
set(QZX_HOST_PLATFORM windows)
# System libraries: the access rights of a file (advapi32), the wave output device (winmm),
# the command line split into arguments (shell32), a second name for an open file (ntdll).
set(QZX_HOST_LIBRARIES advapi32 winmm shell32 ntdll)
qzx_add_layers()
target_compile_definitions(qzx_host PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# The version resource names the program and its version in the file's properties.
configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsVersion.rc.in ${PROJECT_BINARY_DIR}/version.rc
               @ONLY)
add_executable(qzxcnvt ${PROJECT_SOURCE_DIR}/src/run/Main.cpp ${PROJECT_BINARY_DIR}/version.rc)
target_link_libraries(qzxcnvt PRIVATE qzx_failure qzx_run qzx_host)
# No link time in the program's header: the same sources built in the same place give the same
# program.
target_link_options(qzxcnvt PRIVATE -Wl,--no-insert-timestamp)

# The release: qzxcnvt-<version>-windows-x64.zip, made with the program (cmake/WindowsZip.cmake).
find_program(QZX_GROFF groff REQUIRED)
find_program(QZX_ZIP zip REQUIRED)
set(QZX_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/qzxcnvt-${PROJECT_VERSION}-windows-x64.zip)
set(QZX_ZIP_STAGE ${PROJECT_BINARY_DIR}/windows-zip)
file(MAKE_DIRECTORY ${QZX_ZIP_STAGE})
add_custom_command(OUTPUT ${QZX_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPROGRAM=$<TARGET_FILE:qzxcnvt>
          -DSTRIP=${CMAKE_STRIP} -DGROFF=${QZX_GROFF} -DZIP_TOOL=${QZX_ZIP}
          -DSTAGE=${QZX_ZIP_STAGE} -DZIP=${QZX_WINDOWS_ZIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/WindowsZip.cmake
  WORKING_DIRECTORY ${QZX_ZIP_STAGE}
  DEPENDS qzxcnvt ${PROJECT_SOURCE_DIR}/cmake/WindowsZip.cmake ${PROJECT_SOURCE_DIR}/doc/qzxcnvt.1
          ${PROJECT_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${QZX_WINDOWS_ZIP})

if(NOT QZX_TESTS)
  return()
endif()
enable_testing()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows tests run under Wine, which is missing: "
                      "bash .ci/install-windows-deps installs it (or configure with -DQZX_TESTS=OFF)")
endif()

# Debian ships GoogleTest built for Linux only, and its sources beside: the cross compiler
# builds them here. They keep their own warnings.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

set(QZX_HOST_FREE_TESTS
  recordtext/NumberFormatTest.cpp recordtext/NumberParseTest.cpp recordtext/NumberScanTest.cpp
  recordtext/NearestDoubleTest.cpp recordtext/FieldScanTest.cpp recordtext/NumberFieldTest.cpp
  failure/ReportTest.cpp failure/StringStorageTest.cpp
  console/Cp437Test.cpp console/KeyDecoderTest.cpp console/KeyReadingTest.cpp
  console/RedirectedOutputTest.cpp console/ScreenModelTest.cpp console/ToneRulesTest.cpp
  convert/ReadingRulesTest.cpp convert/ReportAddressTest.cpp console/TextOperationsTest.cpp)
# The statements of record text on real files, through the Windows host's file calls.
set(QZX_WINDOWS_FILE_TESTS recordtext/RecordTextTest.cpp)

add_library(qzx_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/TempDir.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/RunReset.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/RunResetGround.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/windows/OtherAccount.cpp)
target_include_directories(qzx_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(qzx_test_support PUBLIC qzxcore GTest::gtest GTest::gmock)
target_compile_definitions(qzx_test_support PUBLIC QZX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Wine makes its prefix on its first start, which takes a few seconds; the test programs wait
# for it rather than race each other to make it.
add_test(NAME WinePrefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(WinePrefix PROPERTIES FIXTURES_SETUP WinePrefix TIMEOUT 300)

# The Windows host's own tests, beside the shared ones.
add_executable(test_host ${PROJECT_SOURCE_DIR}/tests/host/windows/WindowsFileCallsTest.cpp
                         ${PROJECT_SOURCE_DIR}/tests/host/windows/WindowsErrorsTest.cpp
                         ${PROJECT_SOURCE_DIR}/tests/host/windows/PipeInputTest.cpp)
target_link_libraries(test_host PRIVATE qzx_host_platform qzx_recordtext qzx_test_support
                                        GTest::gtest_main)
add_test(NAME test_host COMMAND test_host)
set_tests_properties(test_host PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300)

# The program itself, run as a Windows program by a test program beside it.
add_executable(test_e2e ${PROJECT_SOURCE_DIR}/tests/e2e/windows/WindowsRunTest.cpp
                        ${PROJECT_SOURCE_DIR}/tests/e2e/windows/PipedKeyTest.cpp)
target_link_libraries(test_e2e PRIVATE qzx_rewrite qzx_test_support GTest::gtest_main)
add_dependencies(test_e2e qzxcnvt)
add_test(NAME test_e2e COMMAND test_e2e)
set_tests_properties(test_e2e PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300)

# The console side of the Windows host.
# Wine gives a process a console only on a terminal: the test of the screen buffer runs on a
# pseudo-terminal that script(1) makes, so that it runs without a terminal too (CI).
set(QZX_HOST_WINDOWS_TESTS
  ConsoleKeysTest.cpp ConsoleSequencesTest.cpp ConsoleScreenTest.cpp ConsoleInputTest.cpp)
list(TRANSFORM QZX_HOST_WINDOWS_TESTS PREPEND ${PROJECT_SOURCE_DIR}/tests/host/windows/)
add_executable(test_host_console ${QZX_HOST_WINDOWS_TESTS})
target_link_libraries(test_host_console PRIVATE qzx_host_platform qzx_console qzx_test_support GTest::gtest_main)
find_program(QZX_SCRIPT script REQUIRED)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " QZX_WINE_COMMAND)
add_test(NAME test_host_console
         COMMAND ${QZX_SCRIPT} -qec
                 "${QZX_WINE_COMMAND} $<TARGET_FILE:test_host_console> --gtest_color=no" /dev/null)
set_tests_properties(test_host_console PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300)

# Tones through Windows' wave output: Wine's ALSA driver, off for every other test, is on for
# this one, with a private ALSA configuration whose default device writes a WAV file.
set(QZX_WAVE_OUTPUT ${PROJECT_BINARY_DIR}/wave-output)
file(MAKE_DIRECTORY ${QZX_WAVE_OUTPUT})
file(WRITE ${QZX_WAVE_OUTPUT}/asound.conf "pcm.!default {\n  type file\n  slave.pcm { type null }\n"
           "  file \"${QZX_WAVE_OUTPUT}/played.wav\"\n  format \"wav\"\n}\n")
set(QZX_WINE_WITH_ALSA ${CMAKE_CROSSCOMPILING_EMULATOR})
list(TRANSFORM QZX_WINE_WITH_ALSA REPLACE "^WINEDLLOVERRIDES=.*" "WINEDLLOVERRIDES=winepulse.drv=d")
add_executable(test_wave_output ${PROJECT_SOURCE_DIR}/tests/host/windows/WaveOutSpeakerTest.cpp
                                ${PROJECT_SOURCE_DIR}/tests/support/Wav.cpp)
target_link_libraries(test_wave_output PRIVATE qzx_host_platform qzx_console qzx_test_support
                                               GTest::gtest_main)
add_test(NAME test_wave_output
         COMMAND env ALSA_CONFIG_PATH=${QZX_WAVE_OUTPUT}/asound.conf
                 QZX_PLAYED_WAV=${QZX_WAVE_OUTPUT}/played.wav ${QZX_WINE_WITH_ALSA}
                 $<TARGET_FILE:test_wave_output>)
set_tests_properties(test_wave_output PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300)

# The program's dialogue on a console: Wine draws its console on the pane of a tmux session,
# where the test reads the rows and presses the keys.
if(TARGET qzxcnvt)
  add_test(NAME DialogueUnderTmux
           COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/windows/dialogue-under-tmux.sh
                   "${QZX_WINE_COMMAND}" $<TARGET_FILE:qzxcnvt> ${PROJECT_SOURCE_DIR}/examples)
  set_tests_properties(DialogueUnderTmux PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 600
                       SKIP_RETURN_CODE 77)
endif()

# The release zip as a user unzips it, its program converting the examples under Wine.
add_test(NAME ReleaseZip
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/windows/release-zip.sh ${QZX_WINDOWS_ZIP}
                 "${QZX_WINE_COMMAND}")
set_tests_properties(ReleaseZip PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300)

# One test program per folder, mirroring src/, as on Linux.
foreach(area recordtext failure console convert)
  set(AREA_SOURCES ${QZX_HOST_FREE_TESTS} ${QZX_WINDOWS_FILE_TESTS})
  list(FILTER AREA_SOURCES INCLUDE REGEX "^${area}/")
  list(TRANSFORM AREA_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  add_executable(test_${area} ${AREA_SOURCES})
  target_link_libraries(test_${area} PRIVATE qzx_${area} qzx_test_support GTest::gtest_main)
  add_test(NAME test_${area} COMMAND test_${area})
  set_tests_properties(test_${area} PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 300)
endforeach()
