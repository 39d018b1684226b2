# Debian packages through CPack (scripts/package runs it), split as Debian splits a library,
# one package per install component (cmake/SarnelInstall.cmake):
#   libsarnel-serial2, libsarnel-controls2   the shared libraries, named after their SONAMEs
#   libsarnel-serial-dev                     serial headers, CMake package, sarnel-serial.pc
#   libsarnel-controls-dev                   controls headers and targets, sarnel-controls.pc
#   sarnel                                   the programs, their pages, desktop files and
#                                            translations
set(SARNEL_DEB_MAINTAINER "Ondrel <suporte@ondrel.example>")
set(SARNEL_DEB_VERSION ${PROJECT_VERSION}-1)
string(TIMESTAMP SARNEL_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(soversion ${PROJECT_VERSION_MAJOR})

set(SARNEL_DEB_COMPONENTS runtime)
set(SARNEL_DEB_PACKAGE_runtime sarnel)
foreach(unit IN LISTS SARNEL_UNITS)
  list(APPEND SARNEL_DEB_COMPONENTS ${unit} ${unit}_dev)
  set(SARNEL_DEB_PACKAGE_${unit} libsarnel-${unit}${soversion})
  set(SARNEL_DEB_PACKAGE_${unit}_dev libsarnel-${unit}-dev)
endforeach()

# Each package carries the copyright file and a changelog where Debian looks for them.
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
          > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(sarnel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
foreach(component IN LISTS SARNEL_DEB_COMPONENTS)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${SARNEL_DEB_PACKAGE_${component}}
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sarnel)
set(CPACK_PACKAGE_VENDOR Ondrel)
set(CPACK_PACKAGE_CONTACT "${SARNEL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.ondrel.example/)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${SARNEL_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# All five come from one source, whose changelog each carries.
set(CPACK_DEBIAN_PACKAGE_SOURCE sarnel)
foreach(component IN LISTS SARNEL_DEB_COMPONENTS)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${SARNEL_DEB_PACKAGE_${component}})
endforeach()

# A library package's shlibs file names the package for its SONAME, at this version or later;
# with it, its control files hold the trigger that tells dpkg to refresh the library cache
# once its run is over. CPack adds maintainer scripts that run ldconfig to a package with
# libraries; Debian asks for the trigger instead, so cmake/SarnelDebScripts.cmake takes those
# scripts out of the packages CPack made.
#
# dpkg-shlibdeps finds our own libraries, which the programs and libsarnel-controls need, in
# the build tree, through links in a package root of their own whose DEBIAN/shlibs holds the
# same lines: so the dependency on our libraries comes from shlibs, as for any other library.
set(shlibs_root ${PROJECT_BINARY_DIR}/packaging/shlibs)
set(shlibs_all)
get_property(libraries GLOBAL PROPERTY SARNEL_LIBRARIES)
foreach(library IN LISTS libraries)
  get_target_property(unit ${library} EXPORT_NAME)
  get_target_property(dir ${library} BINARY_DIR)
  set(soname ${CMAKE_SHARED_LIBRARY_PREFIX}sarnel-${unit}${CMAKE_SHARED_LIBRARY_SUFFIX}.${soversion})
  file(MAKE_DIRECTORY ${shlibs_root}/lib)
  file(CREATE_LINK ${dir}/${soname} ${shlibs_root}/lib/${soname} SYMBOLIC)
  set(shlibs "libsarnel-${unit} ${soversion} ${SARNEL_DEB_PACKAGE_${unit}} (>= ${PROJECT_VERSION})\n")
  string(APPEND shlibs_all "${shlibs}")
  set(control ${PROJECT_BINARY_DIR}/packaging/${SARNEL_DEB_PACKAGE_${unit}})
  file(WRITE ${control}/shlibs "${shlibs}")
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  string(TOUPPER ${unit} UNIT)
  set(CPACK_DEBIAN_${UNIT}_PACKAGE_CONTROL_EXTRA ${control}/shlibs ${control}/triggers)
endforeach()
file(WRITE ${shlibs_root}/DEBIAN/shlibs "${shlibs_all}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${shlibs_root}/lib)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SarnelDebScripts.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "serial-port loop-back terminal and plug tester
Sarnel is a serial-port toolkit for Linux. This package holds the loop-back
terminal (sarnel), which sends text through a serial port and shows what
comes back with lamps for the modem lines, and the plug tester
(sarnel-plugtest), which checks each wire of a loop-back plug and the data
it returns. Both offer LOOPBACK, a built-in simulated plug, and take remote
ports served over the network (rfc2217:// and socket://).

It also holds the manual pages, the desktop entry and the translations of
the programs and libraries.")
if(NOT SARNEL_BUILD_GUI)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "serial-port plug tester
Sarnel is a serial-port toolkit for Linux. This package holds the plug
tester (sarnel-plugtest), which checks each wire of a loop-back plug and the
data it returns, its manual page and the translations of the library.")
endif()

set(CPACK_DEBIAN_SERIAL_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SERIAL_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_SERIAL_DESCRIPTION "serial-port component for C++20
Sarnel is a serial-port toolkit for Linux. This package holds its shared
library libsarnel-serial: the serial-port component with its settings, one
event thread per open port, overlapped reads and writes, settings stored in
INI files or a registry-like store, and LOOPBACK, a built-in simulated
loop-back plug. Local serial devices and remote ports (RFC 2217 and raw TCP)
are opened alike. It uses no graphical toolkit.")

get_property(serial_dev_depends GLOBAL PROPERTY SARNEL_serial_DEV_DEB_DEPENDS)
list(PREPEND serial_dev_depends "${SARNEL_DEB_PACKAGE_serial} (= ${SARNEL_DEB_VERSION})")
list(REMOVE_DUPLICATES serial_dev_depends)
list(JOIN serial_dev_depends ", " CPACK_DEBIAN_SERIAL_DEV_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_SERIAL_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_SERIAL_DEV_DESCRIPTION "serial-port component for C++20 - development files
Sarnel is a serial-port toolkit for Linux. This package holds what a C++
program needs to use its serial-port component: the headers under
/usr/include/sarnel, the CMake package (find_package(Sarnel COMPONENTS
serial), target Sarnel::serial) and the pkg-config file sarnel-serial. No
graphical toolkit is needed.")

set(CPACK_DEBIAN_CONTROLS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_CONTROLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_CONTROLS_DESCRIPTION "Qt 6 controls for the Sarnel serial-port component
Sarnel is a serial-port toolkit for Linux. This package holds its shared
library libsarnel-controls: Qt 6 widgets that follow a port of the
serial-port component (signal lamps, combo boxes for each setting, a list
of the installed ports) and the port setup dialog.")

get_property(controls_dev_depends GLOBAL PROPERTY SARNEL_controls_DEV_DEB_DEPENDS)
list(PREPEND controls_dev_depends "${SARNEL_DEB_PACKAGE_controls} (= ${SARNEL_DEB_VERSION})"
     "${SARNEL_DEB_PACKAGE_serial_dev} (= ${SARNEL_DEB_VERSION})")
list(REMOVE_DUPLICATES controls_dev_depends)
list(JOIN controls_dev_depends ", " CPACK_DEBIAN_CONTROLS_DEV_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_CONTROLS_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_CONTROLS_DEV_DESCRIPTION "Qt 6 controls for the Sarnel serial-port component - development files
Sarnel is a serial-port toolkit for Linux. This package holds what a C++
program needs to use its Qt 6 controls and setup dialog: their headers
under /usr/include/sarnel, their part of the CMake package
(find_package(Sarnel COMPONENTS controls), target Sarnel::controls) and the
pkg-config file sarnel-controls.")

include(CPack)
