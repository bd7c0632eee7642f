# no_files_check.cmake - the library's own objects (libvorlaxe.a's members,
# the objects libvorlaxe.so.1 is linked from) call nothing that opens,
# renames or removes a file, reads the console or handles signals: the
# programs' part of the core (core/files/, libvorlaxe_files.a) does that,
# and a run of the library reads bytes in memory.
#
#   cmake -DARCHIVE=.../libvorlaxe.a -DNM=nm -P no_files_check.cmake

cmake_policy(VERSION 3.25)

execute_process(COMMAND "${NM}" -u "${ARCHIVE}" RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status)
  message(FATAL_ERROR "${NM} -u ${ARCHIVE} failed (${status}): ${err}")
endif()

set(forbidden fopen open pread rename unlink fchmod fgets isatty sigaction pthread_sigmask)
set(problems)
string(REPLACE "\n" ";" lines "${out}")
set(member "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.+\\.o):$")
    set(member "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT line MATCHES "^ *U ([A-Za-z0-9_]+)(@.*)?$")
    continue()
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "64$" "" base "${symbol}") # open64, pread64
  if(symbol IN_LIST forbidden OR base IN_LIST forbidden)
    list(APPEND problems "${member} calls ${symbol}")
  endif()
endforeach()
if(NOT out MATCHES "\\.o:")
  list(APPEND problems "no object found in ${ARCHIVE}")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the library does a program's work:\n  ${text}")
endif()
message(STATUS "no object of ${ARCHIVE} opens a file")
