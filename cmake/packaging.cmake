# packaging.cmake - what `cmake --install` puts where, and the packages CPack
# makes from it.
#
# Linux: the tool in bin, the manual page in man1, and the CRC parameter
# list, the changelog, the copyright notice (the licence, in Debian's
# machine-readable form) and the examples (the firmware and the library's C
# example) in the documentation folder (share/doc/vorlaxe), with the
# library (cmake/library.cmake) as one .tar.gz, and as the Debian packages
# a library is split into: vorlaxe (the tool and its documents),
# libvorlaxe1 (the shared library) and libvorlaxe-dev (what a program is
# built with).
# Windows: one flat folder - the window program vorlaxe.exe, the console
# tool vorlaxe-cli.exe, the CRC list, the example firmware, a read-me and
# the licence - as a .zip. The CRC list
# sits beside the programs there, since that is where the message "See file
# CRC list.txt for parameters" sends a Windows user to look.

include(GNUInstallDirs)

set(VORLAXE_CRC_LIST "${PROJECT_SOURCE_DIR}/CRC list.txt")
# Every file below that names no component of its own is the tool's; the
# library's are in cmake/library.cmake.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tool)

# ------------------------------------------------------------------------
# Installed files
# ------------------------------------------------------------------------

if(WIN32)
  # Notepad of older Windows shows LF-only text as one long line, so the two
  # text files get CR LF line ends in the build tree; the sources keep LF.
  function(vorlaxe_crlf_copy source destination)
    file(READ "${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${destination}" "${text}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
      CMAKE_CONFIGURE_DEPENDS "${source}")
  endfunction()
  set(staged "${PROJECT_BINARY_DIR}/packaging")
  vorlaxe_crlf_copy("${VORLAXE_CRC_LIST}" "${staged}/CRC list.txt")
  vorlaxe_crlf_copy("${PROJECT_SOURCE_DIR}/packaging/README-windows.txt"
    "${staged}/README.txt")
  vorlaxe_crlf_copy("${PROJECT_SOURCE_DIR}/LICENSE" "${staged}/LICENSE.txt")

  install(TARGETS vorlaxe RUNTIME DESTINATION .)
  if(TARGET vorlaxe_gui)
    install(TARGETS vorlaxe_gui RUNTIME DESTINATION .)
  endif()
  install(FILES "${staged}/CRC list.txt" "${staged}/README.txt" "${staged}/LICENSE.txt"
    "${PROJECT_SOURCE_DIR}/examples/blinky.hex" DESTINATION .)
else()
  # The manual page and the changelog are installed compressed as Debian
  # policy wants them (man reads either form): gzip -9n, so that the
  # archive holds no time stamp or file name and two builds agree byte for
  # byte. The changelog is the Debian one of this native package, its
  # version the project's.
  find_program(VORLAXE_GZIP gzip REQUIRED)
  set(staged "${PROJECT_BINARY_DIR}/packaging")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${staged}/changelog" @ONLY)
  function(vorlaxe_gzip source destination)
    file(MAKE_DIRECTORY "${staged}")
    execute_process(COMMAND "${VORLAXE_GZIP}" -9nc "${source}"
      OUTPUT_FILE "${destination}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${source} failed")
    endif()
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
      CMAKE_CONFIGURE_DEPENDS "${source}")
  endfunction()
  vorlaxe_gzip("${PROJECT_SOURCE_DIR}/man/vorlaxe.1" "${staged}/vorlaxe.1.gz")
  vorlaxe_gzip("${staged}/changelog" "${staged}/changelog.gz")

  install(TARGETS vorlaxe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${staged}/vorlaxe.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${VORLAXE_CRC_LIST}" "${staged}/changelog.gz"
    "${PROJECT_SOURCE_DIR}/packaging/copyright"
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The firmware the manual page's examples run on, and the library's C
  # example that docs/library.md shows.
  install(FILES "${PROJECT_SOURCE_DIR}/examples/blinky.hex"
    "${PROJECT_SOURCE_DIR}/examples/convert_buffer.c"
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The Debian package's word to lintian on the static-pie tool; only where
  # the tool is linked so.
  if("-static-pie" IN_LIST VORLAXE_TOOL_LINK_OPTIONS)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME vorlaxe
      COMPONENT deb_tool EXCLUDE_FROM_ALL)
  endif()
  # Each Debian package has its own copyright file and changelog.
  install(FILES "${staged}/changelog.gz" "${PROJECT_SOURCE_DIR}/packaging/copyright"
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvorlaxe1
    COMPONENT deb_runtime EXCLUDE_FROM_ALL)
  install(FILES "${staged}/changelog.gz" "${PROJECT_SOURCE_DIR}/packaging/copyright"
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvorlaxe-dev
    COMPONENT deb_dev EXCLUDE_FROM_ALL)

  # libvorlaxe1's symbols file: each exported function with the release
  # that first had it, as packaging/libvorlaxe1.symbols records; a function
  # not recorded there yet is new in this release.
  file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/libvorlaxe1.symbols" symbols)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
    CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/libvorlaxe1.symbols")
  foreach(name IN LISTS VORLAXE_EXPORTS)
    if(NOT symbols MATCHES " ${name}@")
      list(APPEND symbols " ${name}@VORLAXE_1 ${PROJECT_VERSION}")
    endif()
  endforeach()
  list(JOIN symbols "\n" symbols)
  file(CONFIGURE OUTPUT "${staged}/deb/symbols" CONTENT "${symbols}\n")
endif()

# ------------------------------------------------------------------------
# Packages
# ------------------------------------------------------------------------

set(CPACK_PACKAGE_NAME vorlaxe)
set(CPACK_PACKAGE_VENDOR "Vorlaxe")
set(CPACK_PACKAGE_CONTACT "Vorlaxe maintainers <maintainers@vorlaxe.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intel HEX to binary image converter")
set(CPACK_PACKAGE_DESCRIPTION
  "Converts an Intel HEX file into a raw binary image, pre-filled with a pad byte.
Can round the image up to a block size, add an 8- or 16-bit checksum or a
CRC-8, CRC-16 or CRC-32 over a range of it, and force a value into it.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  # Which components go into which package: cmake/cpack_generators.cmake,
  # read by cpack for each generator.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake")
  # The .tar.gz as before the split: vorlaxe-VERSION-Linux.tar.gz.
  set(CPACK_ARCHIVE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CMAKE_SYSTEM_NAME}")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE vorlaxe)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vorlaxe)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(VORLAXE_LIBRARY_DESCRIPTION
    "The conversion core of vorlaxe as a C library: Intel HEX held in memory
goes in, the binary image and the run's messages come out, with the same
options, image and messages as the console tool, and no file is touched.")
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_NAME libvorlaxe1)
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEB_RUNTIME_DESCRIPTION
    "Intel HEX to binary image conversion library\n${VORLAXE_LIBRARY_DESCRIPTION}
This package holds the shared library.")
  set(CPACK_DEBIAN_DEB_DEV_PACKAGE_NAME libvorlaxe-dev)
  set(CPACK_DEBIAN_DEB_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEB_DEV_PACKAGE_DEPENDS "libvorlaxe1 (= ${CPACK_PACKAGE_VERSION})")
  set(CPACK_DEBIAN_DEB_DEV_DESCRIPTION
    "Intel HEX to binary image conversion library - development files\n${VORLAXE_LIBRARY_DESCRIPTION}
This package holds the header, the static library, the pkg-config files
and the CMake package.")
  # The shared library's package tells dpkg-shlibdeps which package a
  # program linked against it needs (shlibs, and the symbols file with the
  # release that brought each function), and has ldconfig run once after
  # the packages of a run are installed (the trigger). CPack's own shlibs
  # and dependency scan are left off for it: with them come maintainer
  # scripts that call ldconfig themselves, which the trigger replaces; its
  # dependencies are found in cmake/cpack_generators.cmake instead.
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_SHLIBDEPS OFF)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/packaging/deb/shlibs"
    CONTENT "libvorlaxe 1 libvorlaxe1 (>= ${PROJECT_VERSION})\n")
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/packaging/deb/shared-library.txt"
    CONTENT "$<TARGET_FILE:vorlaxe_shared>")
  set(CPACK_VORLAXE_SHARED_LIBRARY_FILE "${PROJECT_BINARY_DIR}/packaging/deb/shared-library.txt")
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/packaging/deb/shlibs"
    "${PROJECT_BINARY_DIR}/packaging/deb/symbols" "${PROJECT_SOURCE_DIR}/packaging/triggers")
  # rwxr-xr-x folders and control files whatever the umask of the build,
  # as lintian wants them.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The real library dependencies where the Debian tool that finds them is
  # there; otherwise the three runtime libraries every C++ program needs.
  find_program(VORLAXE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(VORLAXE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

include(CPack)
