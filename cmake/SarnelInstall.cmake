# What `cmake --install` puts in place besides the programs, one install component per part
# of the Debian split (cmake/SarnelPackage.cmake):
#   serial, controls            the shared libraries (libsarnel-serial2, libsarnel-controls2)
#   serial_dev, controls_dev    each library's public headers under include/sarnel/ at the
#                               paths the code includes them by, its CMake targets and its
#                               .pc file; serial_dev also holds the CMake package's config
#   runtime (the default)       the programs and their data
# The CMake package finds each library as a component of its own, so serial_dev alone is
# enough for find_package(Sarnel COMPONENTS serial), without Qt.
include(CMakePackageConfigHelpers)

set(SARNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sarnel)

# sarnel_public_headers(<var> <headers>...)
# The headers and every project header they include, followed to the end: what a user of the
# named headers needs installed. Editing a header configures the build again, so the set
# follows the code.
function(sarnel_public_headers var)
  set(todo ${ARGN})
  set(found)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST found OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      continue()
    endif()
    list(APPEND found ${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND todo ${included})
    endforeach()
  endwhile()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# The entry points of each library: the umbrella headers; the overlapped transfer records
# (NewTransfer, DisposeTransfer) and the stores that the port's settings persistence takes;
# the serial API with the simulated plug's test controls; and the bridge a Qt program runs
# the GUI-thread services through.
set(SARNEL_serial_HEADERS serial/Sarnel.h serial/Transfer.h platform/store/IniFile.h
    platform/store/Registry.h platform/comm/Comm.h platform/comm/LoopControl.h)
set(SARNEL_controls_HEADERS controls/SarnelCtl.h controls/SarnelSetup.h platform/qt/QtBridge.h)

set(SARNEL_UNITS serial)
if(SARNEL_BUILD_GUI)
  list(APPEND SARNEL_UNITS controls)
endif()
# Each unit installs the headers that the units before it do not (controls uses serial's).
set(installed_headers)
foreach(unit IN LISTS SARNEL_UNITS)
  sarnel_public_headers(headers ${SARNEL_${unit}_HEADERS})
  list(REMOVE_ITEM headers ${installed_headers})
  list(APPEND installed_headers ${headers})
  foreach(header IN LISTS headers)
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sarnel/${dir}
            COMPONENT ${unit}_dev)
  endforeach()
endforeach()

# One export set per unit, Sarnel-<unit>-targets.cmake, in the unit's -dev component. The
# controls targets name Sarnel::serial from the serial set.
get_property(libraries GLOBAL PROPERTY SARNEL_LIBRARIES)
foreach(library IN LISTS libraries)
  get_target_property(unit ${library} EXPORT_NAME)
  install(TARGETS ${library} EXPORT SarnelTargets_${unit}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${unit} NAMELINK_COMPONENT ${unit}_dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${unit}_dev)
  install(EXPORT SarnelTargets_${unit} NAMESPACE Sarnel:: FILE Sarnel-${unit}-targets.cmake
          DESTINATION ${SARNEL_CMAKE_DIR} COMPONENT ${unit}_dev)
endforeach()

configure_package_config_file(cmake/SarnelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SarnelConfig.cmake INSTALL_DESTINATION ${SARNEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SarnelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SarnelConfig.cmake ${PROJECT_BINARY_DIR}/SarnelConfigVersion.cmake
  cmake/SarnelDependencies.cmake DESTINATION ${SARNEL_CMAKE_DIR} COMPONENT serial_dev)

# One .pc file per library; Requires and Requires.private come from the dependency list. The
# prefix is found from the file's own place, so an install under any prefix (or DESTDIR) works.
file(RELATIVE_PATH SARNEL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SARNEL_PC_TO_PREFIX "${SARNEL_PC_TO_PREFIX}")
foreach(unit IN LISTS SARNEL_UNITS)
  get_property(requires GLOBAL PROPERTY SARNEL_${unit}_PC_REQUIRES)
  get_property(requires_private GLOBAL PROPERTY SARNEL_${unit}_PC_REQUIRES_PRIVATE)
  if(unit STREQUAL "controls")
    list(PREPEND requires sarnel-serial)
  endif()
  list(JOIN requires ", " SARNEL_PC_REQUIRES)
  list(JOIN requires_private ", " SARNEL_PC_REQUIRES_PRIVATE)
  set(SARNEL_PC_UNIT ${unit})
  configure_file(cmake/sarnel.pc.in ${PROJECT_BINARY_DIR}/sarnel-${unit}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/sarnel-${unit}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${unit}_dev)
endforeach()

install(TARGETS sarnel-plugtest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
