# install_check.cmake - installs the build into a scratch prefix and runs the
# installed tool on the example firmware.
#
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DBINDIR=bin -DMANDIR=share/man
#         -DDOCDIR=share/doc/vorlaxe -DEXAMPLE=.../blinky.hex
#         [-DOBJCOPY=objcopy] -P install_check.cmake
#
# The image is compared with what GNU objcopy makes of the same file with
# the same gap fill, an oracle that shares no code with the tool.

set(prefix "${SCRATCH}/prefix")
set(run "${SCRATCH}/run")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${run}")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

foreach(file "${BINDIR}/vorlaxe" "${MANDIR}/man1/vorlaxe.1.gz" "${DOCDIR}/CRC list.txt"
    "${DOCDIR}/changelog.gz" "${DOCDIR}/copyright")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

get_filename_component(name "${EXAMPLE}" NAME_WE)
file(COPY "${EXAMPLE}" DESTINATION "${run}")
execute_process(COMMAND "${prefix}/${BINDIR}/vorlaxe" "${name}.hex"
  WORKING_DIRECTORY "${run}" INPUT_FILE /dev/null
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS "${run}/${name}.bin")
  message(FATAL_ERROR "the installed tool failed (${status}):\n${output}${errors}")
endif()
file(SIZE "${run}/${name}.bin" size)
if(size EQUAL 0)
  message(FATAL_ERROR "the installed tool wrote an empty image:\n${output}${errors}")
endif()

if(OBJCOPY)
  execute_process(COMMAND "${OBJCOPY}" -I ihex -O binary --gap-fill 0xff
      "${name}.hex" expected.bin
    WORKING_DIRECTORY "${run}" RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status)
    message(FATAL_ERROR "objcopy failed:\n${errors}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${name}.bin" expected.bin
    WORKING_DIRECTORY "${run}" RESULT_VARIABLE differ)
  if(differ)
    file(SIZE "${run}/expected.bin" expected_size)
    message(FATAL_ERROR "${name}.bin (${size} bytes) differs from objcopy's image "
      "(${expected_size} bytes)")
  endif()
endif()

file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "installed tool converted ${name}.hex into ${size} bytes")
