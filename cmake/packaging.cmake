# Installation (cmake --install) and the Debian package (cpack -G DEB).
# Included at the end of the top-level CMakeLists.txt, after every target.
#
# Everything meant for users is installed in the component "skev", and the
# package is made from that component only: an install rule that some other
# part of the tree (a benchmark, a bundled library) brings along does not end
# up in the package. Give a new user-facing file COMPONENT skev.

include(GNUInstallDirs)

set(SKEV_INSTALL_COMPONENT skev)

install(TARGETS skev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT ${SKEV_INSTALL_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/man/skev.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT ${SKEV_INSTALL_COMPONENT})

# The report command ships with its own page once it is part of the build.
if(TARGET skev-report)
  install(TARGETS skev-report
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${SKEV_INSTALL_COMPONENT})
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/skev-report.1)
    install(FILES ${PROJECT_SOURCE_DIR}/man/skev-report.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT ${SKEV_INSTALL_COMPONENT})
  else()
    message(WARNING "skev-report is built but man/skev-report.1 is missing: "
                    "it is installed without a manual page")
  endif()
endif()

# Package metadata.
set(SKEV_PACKAGE_MAINTAINER "SKEV developers <skev@example.org>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME skev)
set(CPACK_PACKAGE_VENDOR "SKEV developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SKEV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "prune POV-Ray include files to the declarations a scene uses")
# Kept to short lines: they are the package's long description as shown.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "skev reads a POV-Ray scene file, finds the include files that it names,"
  "catalogues what they #declare, works out which declarations the scene"
  "uses, directly or through other kept declarations, and writes skeved.inc"
  "holding only those blocks, unchanged and in order. Files are read and"
  "written with CR LF line ends.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};${SKEV_INSTALL_COMPONENT};/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME skev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # skev_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SKEV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "povray, dos2unix")

find_program(SKEV_DPKG dpkg)
mark_as_advanced(SKEV_DPKG)
if(SKEV_DPKG AND NOT WIN32)
  execute_process(COMMAND ${SKEV_DPKG} --print-architecture
    OUTPUT_VARIABLE SKEV_DEB_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE SKEV_DPKG_RESULT)
  if(SKEV_DPKG_RESULT EQUAL 0 AND SKEV_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SKEV_DEB_ARCHITECTURE})
  endif()
endif()

find_program(SKEV_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(SKEV_DPKG_SHLIBDEPS)
if(SKEV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What dpkg-shlibdeps gives for a g++ 12 build on Debian 12.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()

include(CPack)
