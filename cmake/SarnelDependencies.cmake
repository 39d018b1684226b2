# The system libraries under the Sarnel libraries. This one list serves the build, the
# installed CMake package (SarnelConfig.cmake includes this very file) and the pkg-config
# files, so a new dependency is one line here, plus the DEPS of the layer that uses it.
#
#   sarnel_needs_package(<unit> <package> TARGETS <targets>... [PKGCONFIG <modules>...]
#                        [ARGS <find_package arguments>...] [DEB <Debian -dev packages>...])
#     a CMake package whose targets the unit's headers need as well (linked publicly);
#     PKGCONFIG names its pkg-config modules for the .pc file's Requires.
#   sarnel_needs_module(<unit> <PREFIX> <pkg-config module> [DEB <Debian -dev packages>...])
#     a pkg-config module the unit's code uses, as PkgConfig::<PREFIX> (linked privately).
#   sarnel_needs_system(<unit> <libraries>...)
#     libraries of the system itself (Windows' import libraries), linked publicly by name.
#
# DEB names what the unit's -dev package (libsarnel-serial-dev, libsarnel-controls-dev)
# depends on for it (the library packages' dependencies come from dpkg-shlibdeps); the
# build's own packages are in scripts/deps.
#
# <unit> is serial or controls, the library that links it; the controls library links the
# serial library, and with it what that needs.

sarnel_needs_package(serial Threads TARGETS Threads::Threads)
if(WIN32)
  # Winsock, the device notifications, WaitOnAddress. No libtelnet can be had for Windows here:
  # that build's remote ports speak raw TCP only.
  sarnel_needs_system(serial ws2_32 cfgmgr32 synchronization)
else()
  sarnel_needs_module(serial TELNET libtelnet DEB libtelnet-dev)
endif()
sarnel_needs_package(controls Qt6 TARGETS Qt6::Widgets PKGCONFIG Qt6Widgets
                     ARGS COMPONENTS Core Gui Widgets DEB qt6-base-dev)
