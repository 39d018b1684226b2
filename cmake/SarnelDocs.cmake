# The manual pages, the terminal's AppStream metainfo, desktop entry and icons.

# sarnel_man_page(<source>.<section>.scd)
# Builds the page with scdoc into <build>/man/ (plain, for `man -l`, and gzipped, as
# installed) and installs it.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
function(sarnel_man_page source)
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE "\\.scd$" "" page ${page})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(out ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${out} ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${SCDOC} < ${PROJECT_SOURCE_DIR}/${source} > ${out}
    COMMAND ${GZIP} -9nc ${out} > ${out}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out} ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  set_property(GLOBAL APPEND PROPERTY SARNEL_MAN_PAGES ${out})
endfunction()

sarnel_man_page(tools/plugtest/sarnel-plugtest.1.scd)
if(NOT SARNEL_BUILD_GUI)
  return()
endif()
sarnel_man_page(app/sarnel.1.scd)

# The desktop entry puts an installed terminal into the desktop's menu; the metainfo
# describes it to software centres.
install(FILES resources/app/sarnel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/app/example.ondrel.sarnel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon at the sizes desktops look for, scaled from the one committed picture.
set(SARNEL_ICON_SIZES 16 22 24 32 48 64 128 256)
add_executable(sarnel_scale_icon resources/app/scale_icon.cpp)
target_link_libraries(sarnel_scale_icon PRIVATE Qt6::Gui)
set(icons)
foreach(size IN LISTS SARNEL_ICON_SIZES)
  set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/sarnel.png)
  list(APPEND icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND sarnel_scale_icon ${PROJECT_SOURCE_DIR}/resources/app/sarnel.png
          ${PROJECT_BINARY_DIR}/icons ${SARNEL_ICON_SIZES}
  DEPENDS sarnel_scale_icon ${PROJECT_SOURCE_DIR}/resources/app/sarnel.png VERBATIM)
add_custom_target(sarnel_icons ALL DEPENDS ${icons})
