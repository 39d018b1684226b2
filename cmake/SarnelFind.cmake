# The build's side of cmake/SarnelDependencies.cmake: each dependency is found, and its
# targets and pkg-config names are kept for sarnel_library and the .pc files.

macro(sarnel_needs_package unit package)
  cmake_parse_arguments(_dep "" "" "TARGETS;PKGCONFIG;ARGS;DEB" ${ARGN})
  if("${unit}" STREQUAL "serial" OR SARNEL_BUILD_GUI)
    find_package(${package} REQUIRED ${_dep_ARGS})
    set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_PUBLIC_TARGETS ${_dep_TARGETS})
    set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_PC_REQUIRES ${_dep_PKGCONFIG})
    set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_DEV_DEB_DEPENDS ${_dep_DEB})
  endif()
endmacro()

macro(sarnel_needs_module unit prefix module)
  cmake_parse_arguments(_dep "" "" "DEB" ${ARGN})
  if("${unit}" STREQUAL "serial" OR SARNEL_BUILD_GUI)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
    set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_PRIVATE_TARGETS PkgConfig::${prefix})
    set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_PC_REQUIRES_PRIVATE ${module})
    set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_DEV_DEB_DEPENDS ${_dep_DEB})
  endif()
endmacro()

find_package(PkgConfig REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/SarnelDependencies.cmake)

if(SARNEL_BUILD_LAB_GUEST)
  if(BUILD_SHARED_LIBS OR SARNEL_BUILD_GUI)
    message(FATAL_ERROR "SARNEL_BUILD_LAB_GUEST needs -DBUILD_SHARED_LIBS=OFF -DSARNEL_BUILD_GUI=OFF")
  endif()
  # pkg-config's lookup names the shared libtelnet; a program linked whole takes its archive,
  # which needs zlib beside it.
  find_library(SARNEL_TELNET_ARCHIVE libtelnet.a REQUIRED)
  find_library(SARNEL_ZLIB_ARCHIVE libz.a REQUIRED)
  set_target_properties(PkgConfig::TELNET PROPERTIES
    INTERFACE_LINK_LIBRARIES "${SARNEL_TELNET_ARCHIVE};${SARNEL_ZLIB_ARCHIVE}")
  add_link_options(-static)
endif()
