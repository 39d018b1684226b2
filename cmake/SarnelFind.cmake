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

# Libraries of the system itself (Windows' import libraries), linked publicly by name.
macro(sarnel_needs_system unit)
  set_property(GLOBAL APPEND PROPERTY SARNEL_${unit}_PUBLIC_TARGETS ${ARGN})
endmacro()

# SimpleIni is one header (Debian's libsimpleini-dev). A cross build reaches it through a
# folder of its own, so that no other header of the build machine's system is seen.
add_library(sarnel_simpleini INTERFACE)
if(WIN32)
  # No libtelnet (and no pkg-config) for this build: SARNEL_TELNET, what the serial layer
  # links for Telnet, stays empty.
  set(SARNEL_TELNET)
  find_file(SARNEL_SIMPLEINI_HEADER SimpleIni.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_sarnel_host_headers ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_sarnel_host_headers})
  file(CREATE_LINK ${SARNEL_SIMPLEINI_HEADER} ${_sarnel_host_headers}/SimpleIni.h SYMBOLIC)
  target_include_directories(sarnel_simpleini SYSTEM INTERFACE ${_sarnel_host_headers})
else()
  find_package(PkgConfig REQUIRED)
  set(SARNEL_TELNET PkgConfig::TELNET)
endif()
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
