# library.cmake - the conversion core for other programs: the shared
# library libvorlaxe.so.1 and the static libvorlaxe.a, their public header
# vorlaxe.h (with the vorlaxe_version.h it includes), pkg-config files and a CMake package
# (find_package(vorlaxe CONFIG): vorlaxe::vorlaxe the shared library,
# vorlaxe::vorlaxe_static the static one).
#
# The files are installed in two layouts:
# - the relocatable one, under lib/ (component `library`): `cmake --install`
#   and the .tar.gz. Every description names the tree relative to where it
#   lies, so the tree can be moved or unpacked under any prefix.
# - Debian's, under /usr with the library folder lib/<multiarch triplet>
#   (components `deb_runtime` and `deb_dev`, installed only when asked
#   for by name: the .deb packages libvorlaxe1 and libvorlaxe-dev).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ------------------------------------------------------------------------
# The shared library
# ------------------------------------------------------------------------

# The core's sources compiled a second time, position-independent, so that
# the tool and libvorlaxe.a keep the code they have always had.
get_target_property(VORLAXE_CORE_SOURCES vorlaxe_core SOURCES)
add_library(vorlaxe_shared SHARED ${VORLAXE_CORE_SOURCES})
add_library(vorlaxe::vorlaxe ALIAS vorlaxe_shared)
target_include_directories(vorlaxe_shared PUBLIC
  "$<BUILD_INTERFACE:${VORLAXE_CORE_INCLUDE_DIRS}>"
  $<BUILD_INTERFACE:${VORLAXE_GENERATED_INCLUDE}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# SONAME libvorlaxe.so.1: the number changes only when a program built
# against an older vorlaxe.h would break.
set_target_properties(vorlaxe_shared PROPERTIES
  OUTPUT_NAME vorlaxe EXPORT_NAME vorlaxe SOVERSION 1)
target_link_libraries(vorlaxe_shared PRIVATE Threads::Threads)

# Only the C entry points that the installed header declares are exported,
# under the symbol version VORLAXE_1; every other name, the core's C++ and
# the runtime's alike, stays inside. The list is read from the header, so a
# function added there is exported with it (VORLAXE_API before each one
# does not hide it from the reading: it looks for the names before "("). Since nothing outside can bind
# to the internal functions, the compiler may inline and call them
# directly, as in the static build.
set(VORLAXE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/core/vorlaxe.h)
set(VORLAXE_EXPORTS)
foreach(header IN LISTS VORLAXE_PUBLIC_HEADERS)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}") # comments
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "vorlaxe_[a-z0-9_]+[ \t\n]*\\(" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "[ \t\n(]+$" "" name "${call}")
    list(APPEND VORLAXE_EXPORTS ${name})
  endforeach()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endforeach()
list(REMOVE_DUPLICATES VORLAXE_EXPORTS)
list(SORT VORLAXE_EXPORTS)
if(NOT VORLAXE_EXPORTS)
  message(FATAL_ERROR "no vorlaxe_ function found in ${VORLAXE_PUBLIC_HEADERS}")
endif()
list(JOIN VORLAXE_EXPORTS ";\n    " VORLAXE_EXPORT_LINES)
set(VORLAXE_EXPORT_MAP "${PROJECT_BINARY_DIR}/library/vorlaxe.map")
file(CONFIGURE OUTPUT ${VORLAXE_EXPORT_MAP} CONTENT
  "VORLAXE_1 {\n  global:\n    ${VORLAXE_EXPORT_LINES};\n  local:\n    *;\n};\n")
target_compile_options(vorlaxe_shared PRIVATE -fno-semantic-interposition)
target_link_options(vorlaxe_shared PRIVATE "-Wl,--version-script=${VORLAXE_EXPORT_MAP}")
set_property(TARGET vorlaxe_shared APPEND PROPERTY LINK_DEPENDS "${VORLAXE_EXPORT_MAP}")
# The C++ runtime linked in and hidden, as the tool has it: the interface
# is C and no C++ object or exception crosses it, so a C program needs no
# C++ runtime to link or load the library, the library needs nothing but
# the C library (libc, libm), and a C++ program that loads it keeps its own
# runtime, whatever its version.
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  target_link_options(vorlaxe_shared PRIVATE -static-libstdc++ -static-libgcc)
endif()
# Every name resolved when the library is linked, not first when a program
# loads it; a sanitizer build leaves the sanitizer's names to the program.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(vorlaxe_shared PRIVATE -Wl,--no-undefined)
endif()

# ------------------------------------------------------------------------
# What a C program linked against the static library must add
# ------------------------------------------------------------------------

# The core is C++ and throws internally: a program linked by the C compiler
# must add the C++ runtime (and the maths library it uses). Taken from what
# this C++ compiler links by itself, less what the C driver links anyway.
set(VORLAXE_RUNTIME_LIBS)
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(lib MATCHES "^(stdc\\+\\+|c\\+\\+|c\\+\\+abi|m)$")
    list(APPEND VORLAXE_RUNTIME_LIBS ${lib})
  endif()
endforeach()
list(REMOVE_DUPLICATES VORLAXE_RUNTIME_LIBS)
if(NOT VORLAXE_RUNTIME_LIBS)
  set(VORLAXE_RUNTIME_LIBS stdc++ m)
endif()
set(VORLAXE_PC_LIBS_PRIVATE)
foreach(lib IN LISTS VORLAXE_RUNTIME_LIBS)
  string(APPEND VORLAXE_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND VORLAXE_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
string(STRIP "${VORLAXE_PC_LIBS_PRIVATE}" VORLAXE_PC_LIBS_PRIVATE)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "the library's descriptions need CMAKE_INSTALL_LIBDIR and "
    "CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()

write_basic_package_version_file(${PROJECT_BINARY_DIR}/library/vorlaxeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

# ------------------------------------------------------------------------
# One layout of the installed library
# ------------------------------------------------------------------------

# vorlaxe_install_library(NAME LIBDIR PC_PREFIX RUNTIME_COMPONENT DEV_COMPONENT
#                         [EXCLUDE_FROM_ALL])
# installs the library files into LIBDIR (relative to the prefix) and the
# header into the prefix's include folder, in two components: the shared
# library itself, and what a program is built with (the header, the static
# library, the libvorlaxe.so link, the pkg-config files, the CMake
# package). PC_PREFIX is the pkg-config files' prefix line.
function(vorlaxe_install_library name libdir pc_prefix runtime dev)
  set(exclude ${ARGN})
  set(cmake_dir ${libdir}/cmake/vorlaxe)
  set(staged ${PROJECT_BINARY_DIR}/library/${name})

  # 0644 for the shared library, as for any library that is not a program.
  install(TARGETS vorlaxe_shared vorlaxe_core EXPORT vorlaxe_${name}
    LIBRARY DESTINATION ${libdir} COMPONENT ${runtime} NAMELINK_COMPONENT ${dev}
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${exclude}
    ARCHIVE DESTINATION ${libdir} COMPONENT ${dev} ${exclude})
  install(FILES ${PROJECT_SOURCE_DIR}/core/vorlaxe.h ${VORLAXE_GENERATED_INCLUDE}/vorlaxe_version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${dev} ${exclude})

  install(EXPORT vorlaxe_${name} FILE vorlaxeTargets.cmake NAMESPACE vorlaxe::
    DESTINATION ${cmake_dir} COMPONENT ${dev} ${exclude})
  configure_package_config_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/library/vorlaxeConfig.cmake.in
    ${staged}/vorlaxeConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  install(FILES ${staged}/vorlaxeConfig.cmake
    ${PROJECT_BINARY_DIR}/library/vorlaxeConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT ${dev} ${exclude})

  set(VORLAXE_PC_PREFIX "${pc_prefix}")
  set(VORLAXE_PC_LIBDIR "${libdir}")
  foreach(pc vorlaxe vorlaxe-shared)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/library/${pc}.pc.in ${staged}/${pc}.pc @ONLY)
    install(FILES ${staged}/${pc}.pc DESTINATION ${libdir}/pkgconfig COMPONENT ${dev} ${exclude})
  endforeach()
endfunction()

# Relocatable: the pkg-config prefix found from the .pc file's own folder.
file(RELATIVE_PATH VORLAXE_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VORLAXE_PC_TO_PREFIX "${VORLAXE_PC_TO_PREFIX}")
vorlaxe_install_library(relocatable ${CMAKE_INSTALL_LIBDIR} "\${pcfiledir}/${VORLAXE_PC_TO_PREFIX}"
  library library)

# Debian: /usr (the .deb's prefix, CPack's default for it), the library in
# the multiarch folder where cross builds look for it too.
set(VORLAXE_DEB_PREFIX /usr)
set(VORLAXE_DEB_LIBDIR lib)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VORLAXE_DEB_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
vorlaxe_install_library(debian ${VORLAXE_DEB_LIBDIR} ${VORLAXE_DEB_PREFIX}
  deb_runtime deb_dev EXCLUDE_FROM_ALL)
