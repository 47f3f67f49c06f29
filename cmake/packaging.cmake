# Installation (cmake --install) and the Debian package (cpack -G DEB).
# Included at the end of the top-level CMakeLists.txt, after every target.
#
# Everything meant for users is installed in the component "skev", and the
# package is made from that component only: an install rule that some other
# part of the tree (a benchmark, a bundled library) brings along does not end
# up in the package. Give a new user-facing file COMPONENT skev.

include(GNUInstallDirs)

set(SKEV_INSTALL_COMPONENT skev)

# The programs that ship, each with its manual page: a program is packaged
# when its target is part of this build, so a new companion only needs its
# name here and a page in man/.
set(SKEV_SHIPPED_PROGRAMS skev skev-report skev-bundle)

# Text files for users are compressed the way Debian wants them, in the build
# tree and at build time: gzip -9n leaves out the name and time stamp, so the
# same source gives the same bytes.
find_program(SKEV_GZIP gzip)
mark_as_advanced(SKEV_GZIP)
if(NOT SKEV_GZIP AND NOT WIN32)
  message(FATAL_ERROR "gzip not found: it compresses the manual pages and the documentation")
endif()
function(skev_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${SKEV_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY SKEV_COMPRESSED_FILES ${output})
endfunction()

set(SKEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/skev)
set(SKEV_GZ_DIR ${CMAKE_BINARY_DIR}/compressed)
file(MAKE_DIRECTORY ${SKEV_GZ_DIR})

# On Windows everything goes in one folder, the zip's: the programs beside
# their manual pages and the README as text files.
if(WIN32)
  set(SKEV_BINDIR .)
  find_program(SKEV_GROFF groff)
  mark_as_advanced(SKEV_GROFF)
  if(NOT SKEV_GROFF)
    message(FATAL_ERROR "groff not found (Debian package groff-base): "
                        "it turns the manual pages into the zip's text files")
  endif()
  set(SKEV_TEXT_DIR ${CMAKE_BINARY_DIR}/windows-text)
  file(MAKE_DIRECTORY ${SKEV_TEXT_DIR})
  set(SKEV_WINDOWS_TEXTS)
  function(skev_windows_text source output)  # [GROFF]: a manual page
    set(groff)
    if(ARGN STREQUAL "GROFF")
      set(groff -DGROFF=${SKEV_GROFF})
    endif()
    add_custom_command(OUTPUT ${SKEV_TEXT_DIR}/${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${SKEV_TEXT_DIR}/${output} ${groff}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      VERBATIM)
    install(FILES ${SKEV_TEXT_DIR}/${output} DESTINATION . COMPONENT ${SKEV_INSTALL_COMPONENT})
    set_property(GLOBAL APPEND PROPERTY SKEV_WINDOWS_TEXTS ${SKEV_TEXT_DIR}/${output})
  endfunction()
else()
  set(SKEV_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()

foreach(program IN LISTS SKEV_SHIPPED_PROGRAMS)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(WIN32)
    # Every .exe beside skev.exe in the build tree, as in the zip.
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  install(TARGETS ${program}
    RUNTIME DESTINATION ${SKEV_BINDIR}
    COMPONENT ${SKEV_INSTALL_COMPONENT})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${page})
    message(WARNING "${program} is built but man/${program}.1 is missing: "
                    "it is installed without a manual page")
  elseif(WIN32)
    skev_windows_text(${page} ${program}.txt GROFF)
  else()
    skev_gzip(${page} ${SKEV_GZ_DIR}/${program}.1.gz)
    install(FILES ${SKEV_GZ_DIR}/${program}.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT ${SKEV_INSTALL_COMPONENT})
  endif()
endforeach()

if(NOT WIN32)
  skev_gzip(${PROJECT_SOURCE_DIR}/README.md ${SKEV_GZ_DIR}/README.md.gz)
  # A package whose version has no Debian revision is native: its changelog
  # is changelog.gz, not changelog.Debian.gz.
  skev_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${SKEV_GZ_DIR}/changelog.gz)
  install(FILES ${SKEV_GZ_DIR}/README.md.gz ${SKEV_GZ_DIR}/changelog.gz
    ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${SKEV_DOCDIR}
    COMPONENT ${SKEV_INSTALL_COMPONENT})
  # The examples stay as they are: skev reads CR LF files, and the manual's
  # EXAMPLES section copies them from here and runs skev on them.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION ${SKEV_DOCDIR}/examples
    COMPONENT ${SKEV_INSTALL_COMPONENT})
  get_property(compressed GLOBAL PROPERTY SKEV_COMPRESSED_FILES)
  add_custom_target(skev-compressed-docs ALL DEPENDS ${compressed})
else()
  skev_windows_text(${PROJECT_SOURCE_DIR}/README.md README.txt)
  skev_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  # Already CR LF: the README's worked example, to try beside the programs.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION examples
    COMPONENT ${SKEV_INSTALL_COMPONENT})
  get_property(texts GLOBAL PROPERTY SKEV_WINDOWS_TEXTS)
  add_custom_target(skev-windows-texts ALL DEPENDS ${texts})
endif()

# Package metadata.
set(SKEV_PACKAGE_MAINTAINER "SKEV Developers <skev@users.noreply.invalid>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME skev)
set(CPACK_PACKAGE_VENDOR "SKEV Developers")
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
  "written with CR LF line ends. skev-report tells what skeved.inc keeps,"
  "what it drops and what the scene will miss. skev-bundle writes a scene"
  "as one self-contained file, every include inlined and what nothing uses"
  "left out.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};${SKEV_INSTALL_COMPONENT};/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # skev-1.0.0-win64.zip, holding the folder skev-1.0.0-win64.
  set(CPACK_PACKAGE_FILE_NAME "skev-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME skev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # skev_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SKEV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dos2unix, graphviz, povray")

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
