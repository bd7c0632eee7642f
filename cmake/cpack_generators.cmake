# cpack_generators.cmake - read by cpack once for each generator: which of
# the install components each package holds.
#
# .tar.gz: one archive of the tool and the relocatable library (lib/, the
# descriptions relative to where they lie).
# .deb: one package per component, the library in Debian's layout
# (/usr/lib/<multiarch triplet>): vorlaxe, libvorlaxe1, libvorlaxe-dev.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENTS_ALL tool library)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # All in one top folder, vorlaxe-VERSION-Linux/.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # The tool's package also holds its lintian overrides (deb_tool, only
  # where the tool is static-pie), which the .tar.gz has no use for.
  set(CPACK_COMPONENTS_ALL tool deb_tool deb_runtime deb_dev)
  set(CPACK_COMPONENT_TOOL_GROUP tool)
  set(CPACK_COMPONENT_DEB_TOOL_GROUP tool)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  # Each package's synopsis is the first line of its own description
  # (CPACK_DEBIAN_<COMPONENT>_DESCRIPTION), not the project's summary.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

  # libvorlaxe1's dependencies (the C library), from dpkg-shlibdeps over the
  # built shared library, as CPack does for the other packages.
  file(READ "${CPACK_VORLAXE_SHARED_LIBRARY_FILE}" library)
  find_program(shlibdeps dpkg-shlibdeps)
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_DEPENDS libc6)
  if(shlibdeps)
    set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/libvorlaxe1-shlibdeps")
    file(REMOVE_RECURSE "${scratch}")
    file(WRITE "${scratch}/debian/control" "") # dpkg-shlibdeps wants one
    execute_process(COMMAND "${shlibdeps}" -O "${library}" WORKING_DIRECTORY "${scratch}"
      RESULT_VARIABLE failed OUTPUT_VARIABLE found ERROR_VARIABLE errors)
    if(failed OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
      message(FATAL_ERROR "dpkg-shlibdeps ${library} failed: ${errors}")
    endif()
    set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    file(REMOVE_RECURSE "${scratch}")
  endif()
endif()
