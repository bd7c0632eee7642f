# exports_check.cmake - what the built shared library shows the programs
# that load it.
#
#   cmake -DLIBRARY=.../libvorlaxe.so.1 -DHEADER=.../vorlaxe.h
#         -DINCLUDE=<the folder of the generated vorlaxe_version.h>
#         -DSYMBOLS=.../packaging/libvorlaxe1.symbols -DNM=nm -DREADELF=readelf
#         [-DCC=gcc] [-DFLAGS=...] -P exports_check.cmake
#
# - its SONAME is libvorlaxe.so.1;
# - it exports exactly the functions the public header declares (as the C
#   compiler reads the header: gcc -aux-info, where CC is GCC), each under
#   the version VORLAXE_1: no C++ name of the core or of its runtime;
# - every function the symbols file records as released is still there
#   (a program linked against it would no longer load);
# - it needs nothing but the C library: the C++ runtime is inside (and, in
#   a build whose FLAGS have sanitizers, their runtimes).

cmake_policy(VERSION 3.25)

function(run output)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()
set(problems)

run(dynamic "${READELF}" -d -W "${LIBRARY}")
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libvorlaxe\\.so\\.1\\]")
  list(APPEND problems "no SONAME libvorlaxe.so.1")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" entry "${entry}")
  if(entry MATCHES "^lib[a-z]*san\\.so\\.[0-9]+$" AND FLAGS MATCHES "-fsanitize")
    continue()
  elseif(NOT entry MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-z0-9_.]*\\.so\\.[0-9]+)$")
    list(APPEND problems "needs ${entry}")
  endif()
endforeach()

# Defined dynamic symbols: "ADDRESS TYPE NAME@@VERSION", and the version
# node itself ("0 A VORLAXE_1", or "VORLAXE_1@@VORLAXE_1" where the node
# is listed with its version).
run(listing "${NM}" -D --defined-only "${LIBRARY}")
string(REPLACE "\n" ";" listing "${listing}")
set(exported)
foreach(line IN LISTS listing)
  if(line MATCHES "^[0-9a-f]+ A VORLAXE_1(@@VORLAXE_1)?$" OR line STREQUAL "")
    continue()
  elseif(line MATCHES "^[0-9a-f]+ T (vorlaxe_[a-z0-9_]+)@@VORLAXE_1$")
    list(APPEND exported ${CMAKE_MATCH_1})
  else()
    list(APPEND problems "exports ${line}")
  endif()
endforeach()
list(SORT exported)

# GCC writes every function declaration it reads with -aux-info; another
# compiler (clang) refuses the option, and the comparison is left out.
if(CC)
  set(scratch "${CMAKE_CURRENT_BINARY_DIR}/exports-check")
  file(MAKE_DIRECTORY "${scratch}")
  file(WRITE "${scratch}/empty.c" "int main(void) { return 0; }\n")
  execute_process(COMMAND "${CC}" -aux-info "${scratch}/empty.txt" -fsyntax-only
    "${scratch}/empty.c" RESULT_VARIABLE no_aux_info OUTPUT_QUIET ERROR_QUIET)
  if(no_aux_info)
    message(STATUS "${CC} has no -aux-info: the header's functions not compared")
  else()
    get_filename_component(header "${HEADER}" ABSOLUTE)
    file(WRITE "${scratch}/header.c" "#include \"${header}\"\n")
    run(ignored "${CC}" "-I${INCLUDE}" -aux-info "${scratch}/declared.txt" -fsyntax-only
      "${scratch}/header.c")
    file(STRINGS "${scratch}/declared.txt" declarations REGEX "vorlaxe\\.h:")
    set(declared)
    foreach(line IN LISTS declarations)
      # A static inline function of the header lives in each program.
      if(line MATCHES "\\*/ *static ")
        continue()
      elseif(line MATCHES "[ *](vorlaxe_[a-z0-9_]+) \\(")
        list(APPEND declared ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(SORT declared)
    if(NOT declared)
      list(APPEND problems "no function found in ${HEADER}")
    elseif(NOT exported STREQUAL declared)
      list(APPEND problems "exports [${exported}], the header declares [${declared}]")
    endif()
  endif()
  file(REMOVE_RECURSE "${scratch}")
endif()

file(STRINGS "${SYMBOLS}" released REGEX "^ vorlaxe_")
foreach(line IN LISTS released)
  string(REGEX REPLACE "^ ([a-z0-9_]+)@.*" "\\1" name "${line}")
  if(NOT name IN_LIST exported)
    list(APPEND problems "${name} is gone, released as ${SYMBOLS} says: only with a new SONAME")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "${LIBRARY}:\n  ${problems}")
endif()
message(STATUS "${LIBRARY} exports ${exported} and needs only the C library")
