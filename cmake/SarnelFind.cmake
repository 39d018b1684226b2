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
