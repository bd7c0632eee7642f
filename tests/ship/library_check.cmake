# library_check.cmake - installs the build into a scratch prefix, moves the
# installed tree elsewhere, then builds the C example of docs/library.md against the
# moved tree four times, with pkg-config (without and with --static) and
# with find_package (vorlaxe::vorlaxe and vorlaxe::vorlaxe_static), and
# runs each. The example is the installed copy
# (DOCDIR/examples/convert_buffer.c), where docs/library.md sends a reader to
# build it.
#
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DLIBDIR=lib -DDOCDIR=share/doc/vorlaxe
#         -DSOURCE_DIR=... -DCONSUMER=.../consumer
#         -DCC=cc -DPKG_CONFIG=pkg-config -DGENERATOR=... -DREADELF=readelf
#         [-DFLAGS=...] -P library_check.cmake
#
# FLAGS are the library's own compile flags (the sanitizers of that build),
# which a program linking it needs as well. The example converts one record
# of 01 02 03 04 and prints the image; it must print just that, nothing on
# standard error, and end with status 0. A program linked against the
# shared library must need libvorlaxe.so.1 and hold no vorlaxe_ function of
# its own; one linked against the static library must not need it.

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
foreach(file "${LIBDIR}/libvorlaxe.a" "${LIBDIR}/libvorlaxe.so.1" "${LIBDIR}/libvorlaxe.so"
    include/vorlaxe.h include/vorlaxe_version.h "${LIBDIR}/pkgconfig/vorlaxe.pc" "${LIBDIR}/pkgconfig/vorlaxe-shared.pc"
    "${DOCDIR}/examples/convert_buffer.c"
    "${LIBDIR}/cmake/vorlaxe/vorlaxeConfig.cmake"
    "${LIBDIR}/cmake/vorlaxe/vorlaxeConfigVersion.cmake")
  if(NOT EXISTS "${installed}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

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

# Runs the example. A program linked against the shared library finds it
# through LD_LIBRARY_PATH (the moved library folder) or, built by CMake,
# through the run path CMake gives it in its build tree.
function(expect_example program linked)
  set(found_by ${ARGN})
  execute_process(COMMAND "${READELF}" -d -s -W "${program}" OUTPUT_VARIABLE elf)
  string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[libvorlaxe[^]]*\\]" needs "${elf}")
  string(REGEX MATCH " FUNC +GLOBAL +DEFAULT +[0-9]+ vorlaxe_convert_buffer\n" own "${elf}")
  string(REGEX MATCH " UND vorlaxe_convert_buffer@VORLAXE_1" imports "${elf}")
  set(environment)
  if(linked STREQUAL "shared")
    if(NOT needs MATCHES "libvorlaxe\\.so\\.1" OR NOT imports OR own)
      message(FATAL_ERROR "${program} is not linked against libvorlaxe.so.1:\n${elf}")
    endif()
    if(NOT found_by STREQUAL "rpath")
      set(environment "LD_LIBRARY_PATH=${moved}/${LIBDIR}")
    elseif(NOT elf MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*${moved}/${LIBDIR}")
      message(FATAL_ERROR "${program} has no run path to ${moved}/${LIBDIR}:\n${elf}")
    endif()
  elseif(needs OR NOT own)
    message(FATAL_ERROR "${program} is not linked against libvorlaxe.a:\n${elf}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} "${program}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "01 02 03 04\n" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${program}: status ${status}, image [${output}], err_text [${errors}]")
  endif()
endfunction()

# pkg-config: the C compiler and nothing but the flags the .pc gives.
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
foreach(linked shared static)
  set(static)
  if(linked STREQUAL "static")
    set(static --static)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${moved}/${LIBDIR}/pkgconfig"
      --unset=PKG_CONFIG_PATH "${PKG_CONFIG}" ${static} --cflags --libs vorlaxe
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE errors
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status OR NOT flags MATCHES "${moved}")
    message(FATAL_ERROR "pkg-config ${static} (${status}) gave [${flags}] ${errors}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run("cc with the pkg-config ${static} flags"
    "${CC}" ${extra} -o "${SCRATCH}/app-pkg-config-${linked}" "${example}" ${flags})
  expect_example("${SCRATCH}/app-pkg-config-${linked}" ${linked})
endforeach()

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
expect_example("${consumer}/app" shared rpath)
expect_example("${consumer}/app_static" static)

file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "the example built against the moved tree with pkg-config and find_package, "
  "shared and static")
