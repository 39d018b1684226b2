# Shared build settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra)

if(SARNEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SARNEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SARNEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SARNEL_SANITIZE must be empty, 'address' or 'thread'")
endif()

# sarnel_layer(<target> [DEPS <targets>...] [EXCLUDE <files>...])
# A library made of every .cpp in the calling folder. A folder with no sources yet
# becomes an interface target so that the tree always configures.
function(sarnel_layer target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# sarnel_tests(DEPS <targets>...)
# One test program per *Test.cpp in the calling folder, named after the folder and file,
# each linked with GoogleTest, the test-support library and the given targets.
function(sarnel_tests)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    add_sarnel_test(${prefix}_${name} ${src} DEPS ${ARG_DEPS})
    if(ARG_QT)
      set_property(TEST ${prefix}_${name} APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
      # Qt's image and raster code splits window-sized work over Qt's own thread pool. Qt is
      # not built with ThreadSanitizer, so the pool's hand-over is invisible to it and Qt's
      # copies there look like races. This switch ignores what uninstrumented libraries do
      # through the sanitizer's interceptors; our own code stays fully checked.
      if(SARNEL_SANITIZE STREQUAL "thread")
        set_property(TEST ${prefix}_${name} APPEND PROPERTY ENVIRONMENT
                     TSAN_OPTIONS=ignore_noninstrumented_modules=1)
      endif()
    endif()
  endforeach()
endfunction()

# add_sarnel_test(<name> <sources>... [DEPS <targets>...])
function(add_sarnel_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE sarnel_testsupport ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "SARNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};SARNEL_BINARY_DIR=${PROJECT_BINARY_DIR};LANGUAGE=;LANG=C.UTF-8;LC_ALL=")
endfunction()
