# The Debian package of the program, made by `cpack --preset package` (`cpack --preset
# arm64-package` for arm64): the program, its manual page, and the copyright file and
# changelog that every Debian package carries.

set(QZX_PACKAGE_MAINTAINER "qzxcnvt maintainers <maintainers@users.noreply.c-seed-563c6aba.example>"
    CACHE STRING "The Maintainer field of the Debian package")

# Debian keeps changelogs compressed, without a time stamp, so that two builds of the same
# sources give the same package.
set(QZX_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${QZX_DEBIAN_CHANGELOG}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/debian/changelog > ${QZX_DEBIAN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${QZX_DEBIAN_CHANGELOG})

install(FILES doc/debian/copyright ${QZX_DEBIAN_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Strip leaves the compiler's signature (.comment) in the binary; Debian's packages drop it.
install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
  \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qzxcnvt COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qzxcnvt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${QZX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QZX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for the machine it is built for (the toolchain names its Debian
# architecture): dpkg-shlibdeps, which cpack runs, then reads that architecture's libraries
# with its objdump, and the Depends it works out name the packages of that architecture.
if(CMAKE_CROSSCOMPILING)
  if(NOT QZX_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "the toolchain file names no Debian architecture (QZX_DEBIAN_ARCHITECTURE)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QZX_DEBIAN_ARCHITECTURE})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackHostArchitecture.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{DEB_HOST_ARCH} ${QZX_DEBIAN_ARCHITECTURE})\n")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "upgrade the Quorvel menu's data files from version 1.0 to 1.1")
# CPack puts the summary on the Description line and indents these lines under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[qzxcnvt converts the two data files of the Quorvel menu, the settings file
QZX.DAT and the program list PROGRAMS.DAT, in the current directory, from
data version 1.0 to data version 1.1. It asks for one key before it starts,
marks each record written with a short tone, and reports a failure in one
line. A file's new contents take its place only when they are complete and
on the disk, so a failed run leaves each file with its old contents.]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
