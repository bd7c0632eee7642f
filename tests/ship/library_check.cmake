# library_check.cmake - installs the build into a scratch prefix, moves the
# installed tree elsewhere, then builds the README's C example against the
# moved tree twice, with pkg-config and with find_package, and runs both.
# The example is the installed copy (DOCDIR/examples/convert_buffer.c),
# where the README sends a reader to build it.
#
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DLIBDIR=lib -DDOCDIR=share/doc/vorlaxe
#         -DSOURCE_DIR=... -DCONSUMER=.../consumer
#         -DCC=cc -DPKG_CONFIG=pkg-config -DGENERATOR=...
#         [-DFLAGS=...] -P library_check.cmake
#
# FLAGS are the library's own compile flags (the sanitizers of that build),
# which a program linking it needs as well. The example converts one record
# of 01 02 03 04 and prints the image; it must print just that, nothing on
# standard error, and end with status 0.

set(installed "${SCRATCH}/installed")
set(moved "${SCRATCH}/moved/tree")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/moved")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${installed}")
foreach(file "${LIBDIR}/libvorlaxe.a" include/vorlaxe.h "${LIBDIR}/pkgconfig/vorlaxe.pc"
    "${DOCDIR}/examples/convert_buffer.c"
    "${LIBDIR}/cmake/vorlaxe/vorlaxeConfig.cmake"
    "${LIBDIR}/cmake/vorlaxe/vorlaxeConfigVersion.cmake")
  if(NOT EXISTS "${installed}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS "${installed}/include/vorlaxe_map.h")
  message(FATAL_ERROR "the internal header vorlaxe_map.h is installed")
endif()

# Relocatable: no installed description names the prefix it went to or
# the source tree (whose core/ would otherwise stand in for include/).
file(GLOB_RECURSE descriptions "${installed}/${LIBDIR}/*.cmake" "${installed}/${LIBDIR}/*.pc")
foreach(file IN LISTS descriptions)
  file(READ "${file}" text)
  foreach(path "${installed}" "${SOURCE_DIR}")
    string(FIND "${text}" "${path}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${path}")
    endif()
  endforeach()
endforeach()
file(RENAME "${installed}" "${moved}")
set(example "${moved}/${DOCDIR}/examples/convert_buffer.c")

function(expect_example program)
  execute_process(COMMAND "${program}" RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "01 02 03 04\n" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${program}: status ${status}, image [${output}], err_text [${errors}]")
  endif()
endfunction()

# pkg-config: the C compiler and nothing but the flags the .pc gives.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${moved}/${LIBDIR}/pkgconfig"
    --unset=PKG_CONFIG_PATH "${PKG_CONFIG}" --static --cflags --libs vorlaxe
  RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE errors
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(status OR NOT flags MATCHES "${moved}")
  message(FATAL_ERROR "pkg-config (${status}) gave [${flags}] ${errors}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run("cc with the pkg-config flags"
  "${CC}" ${extra} -o "${SCRATCH}/app-pkg-config" "${example}" ${flags})
expect_example("${SCRATCH}/app-pkg-config")

# find_package in a C-only project, the package found through the prefix.
set(consumer "${SCRATCH}/consumer")
run("configuring the find_package consumer" ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${consumer}"
  -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_C_FLAGS=${FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" "-DCMAKE_PREFIX_PATH=${moved}" "-DEXAMPLE=${example}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS "${consumer}/CMakeCache.txt" found REGEX "^vorlaxe_DIR:")
if(NOT found MATCHES "${moved}/")
  message(FATAL_ERROR "find_package found another vorlaxe: ${found}")
endif()
run("building the find_package consumer" ${CMAKE_COMMAND} --build "${consumer}")
expect_example("${consumer}/app")

file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "the example built against the moved tree with pkg-config and find_package")
