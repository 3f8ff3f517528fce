# Makes the Windows release zip, run by the Windows build (cmake -P, see WindowsBuild.cmake):
#   qzxcnvt.exe          the program without its debug information
#   qzxcnvt.txt          the manual page as plain ASCII text
#   README-Windows.txt   the README's section on Windows
# the two texts with CR LF line ends, as Windows' own editors show them. Every file carries
# the manual page's date, and the program no time of its link, so that the zip holds no time
# of its making.
# Variables: SOURCE_DIR, PROGRAM (the built qzxcnvt.exe), STRIP, GROFF, ZIP_TOOL, STAGE (the
# folder where the files are put together: the working directory, since the zip takes their
# names from there), ZIP (the zip to make).
# Strip writes the time of the day into a Windows program's header unless SOURCE_DATE_EPOCH
# names one: none, as the link left it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                        ${STRIP} --strip-all -o ${STAGE}/qzxcnvt.exe ${PROGRAM}
                COMMAND_ERROR_IS_FATAL ANY)

# Plain text: no bold or underline by overstriking, no escape sequences.
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o ${SOURCE_DIR}/doc/qzxcnvt.1
                OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)

# The section from its heading to the next one of the same level, its links to other sections
# as their plain text.
file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCH "\n## Windows\n.*" section "${readme}")
string(REGEX REPLACE "^\n(## Windows\n[^\n]*(\n([^#\n][^\n]*)?|\n###[^\n]*)*).*" "\\1" section
       "${section}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(#[^)]*\\)" "\\1" section "${section}")
if(NOT section MATCHES "^## Windows\n")
  message(FATAL_ERROR "README.md has no section \"## Windows\"")
endif()

foreach(text manual section)
  string(REPLACE "\r\n" "\n" ${text} "${${text}}")
  string(REPLACE "\n" "\r\n" ${text} "${${text}}")
endforeach()
file(WRITE ${STAGE}/qzxcnvt.txt "${manual}")
string(STRIP "${section}" section)
file(WRITE ${STAGE}/README-Windows.txt "${section}\r\n")

file(STRINGS ${SOURCE_DIR}/doc/qzxcnvt.1 title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT title MATCHES "^\\.TH [^\"]*\"([0-9]+-[0-9]+-[0-9]+)\"")
  message(FATAL_ERROR "doc/qzxcnvt.1 has no date in its .TH line")
endif()
set(stamp "${CMAKE_MATCH_1} 00:00:00 UTC")
# zip, not CMake's archiver, which stores each file's access and change times too: -X keeps
# out every extra field of the file system's, -D the folder entries; the times as in UTC.
set(files qzxcnvt.exe qzxcnvt.txt README-Windows.txt)
execute_process(COMMAND touch -d "${stamp}" ${files} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_TOOL} -q -X -D -9 ${ZIP} ${files}
                COMMAND_ERROR_IS_FATAL ANY)
