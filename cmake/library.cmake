# library.cmake - the conversion core installed for other programs: the
# static library libvorlaxe.a, its one public header vorlaxe.h, a pkg-config
# file and a CMake package (find_package(vorlaxe CONFIG) gives the target
# vorlaxe::vorlaxe). Both describe the installed tree by paths relative to
# where they lie, so the tree can be moved or unpacked under any prefix.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORLAXE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorlaxe)
set(VORLAXE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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

install(TARGETS vorlaxe_core EXPORT vorlaxeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/core/vorlaxe.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# CMake package.
install(EXPORT vorlaxeTargets NAMESPACE vorlaxe:: DESTINATION ${VORLAXE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/library/vorlaxeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/library/vorlaxeConfig.cmake
  INSTALL_DESTINATION ${VORLAXE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/library/vorlaxeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/library/vorlaxeConfig.cmake
  ${PROJECT_BINARY_DIR}/library/vorlaxeConfigVersion.cmake
  DESTINATION ${VORLAXE_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "the library's pkg-config file needs CMAKE_INSTALL_LIBDIR and "
    "CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH VORLAXE_PC_TO_PREFIX "/${VORLAXE_PKGCONFIG_DIR}" "/")
string(REGEX REPLACE "/$" "" VORLAXE_PC_TO_PREFIX "${VORLAXE_PC_TO_PREFIX}")
set(VORLAXE_PC_LIBS_PRIVATE)
foreach(lib IN LISTS VORLAXE_RUNTIME_LIBS)
  string(APPEND VORLAXE_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND VORLAXE_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
string(STRIP "${VORLAXE_PC_LIBS_PRIVATE}" VORLAXE_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/library/vorlaxe.pc.in
  ${PROJECT_BINARY_DIR}/library/vorlaxe.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/library/vorlaxe.pc DESTINATION ${VORLAXE_PKGCONFIG_DIR})
