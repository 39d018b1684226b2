# Debian packages through CPack (scripts/package runs it): "sarnel" with the programs and the
# shared libraries, "sarnel-dev" with the headers, the CMake package and the .pc files.
set(SARNEL_DEB_MAINTAINER "Ondrel <suporte@ondrel.example>")
set(SARNEL_DEB_VERSION ${PROJECT_VERSION}-1)
string(TIMESTAMP SARNEL_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Each package carries the copyright file and a changelog where Debian looks for them.
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
          > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(sarnel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
set(components runtime dev)
set(packages sarnel sarnel-dev)
foreach(component package IN ZIP_LISTS components packages)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sarnel)
set(CPACK_PACKAGE_VENDOR Ondrel)
set(CPACK_PACKAGE_CONTACT "${SARNEL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.ondrel.example/)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME sarnel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Tells dpkg to refresh the library cache once its run is over.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/triggers)
# dpkg-shlibdeps finds our own libraries, which the programs need, in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/serial ${PROJECT_BINARY_DIR}/controls)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "serial-port loop-back terminal, plug tester and libraries
Sarnel is a serial-port toolkit for Linux. This package holds the loop-back
terminal (sarnel), which sends text through a serial port and shows what
comes back with lamps for the modem lines, and the plug tester
(sarnel-plugtest), which checks each wire of a loop-back plug and the data
it returns. Both offer LOOPBACK, a built-in simulated plug.

It also holds the shared libraries libsarnel-serial (the serial-port
component) and libsarnel-controls (its Qt controls and setup dialog).")

get_property(dev_depends GLOBAL PROPERTY SARNEL_DEV_DEB_DEPENDS)
list(PREPEND dev_depends "sarnel (= ${SARNEL_DEB_VERSION})")
list(REMOVE_DUPLICATES dev_depends)
list(JOIN dev_depends ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME sarnel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "serial-port component for C++20 - development files
Sarnel is a serial-port toolkit for Linux. This package holds what a C++
program needs to use its libraries: the headers under /usr/include/sarnel,
the CMake package (find_package(Sarnel), targets Sarnel::serial and
Sarnel::controls) and the pkg-config files sarnel-serial and
sarnel-controls.")

include(CPack)
