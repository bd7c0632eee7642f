# packaging.cmake - what `cmake --install` puts where, and the packages CPack
# makes from it.
#
# Linux: the tool in bin, the manual page in man1, and the CRC parameter
# list, the changelog, the copyright notice (the licence, in Debian's
# machine-readable form) and the examples (the firmware and the library's C
# example) in the documentation folder (share/doc/vorlaxe), as a .tar.gz
# and a .deb.
# Windows: one flat folder - the window program vorlaxe.exe, the console
# tool vorlaxe-cli.exe, the CRC list, the example firmware, a read-me and
# the licence - as a .zip. The CRC list
# sits beside the programs there, since that is where the message "See file
# CRC list.txt for parameters" sends a Windows user to look.

include(GNUInstallDirs)
# Folders made by the installation (and so in the packages) are rwxr-xr-x
# whatever the umask; files get their own fixed modes from install().
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VORLAXE_CRC_LIST "${PROJECT_SOURCE_DIR}/CRC list.txt")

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
  # example that the README shows.
  install(FILES "${PROJECT_SOURCE_DIR}/examples/blinky.hex"
    "${PROJECT_SOURCE_DIR}/examples/convert_buffer.c"
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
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
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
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
