# Shared build settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra)
# The folder name of this system's own files (platform/*/posix, platform/*/win, serial/...).
if(WIN32)
  set(SARNEL_SYSTEM win)
else()
  set(SARNEL_SYSTEM posix)
endif()
if(WIN32)
  # Programs linked whole: no DLLs of the compiler's runtime to ship beside them.
  add_link_options(-static)
  # UTF-16 Win32 calls (the W functions) throughout; nothing of windows.h's rarely used parts.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()
# The libraries are linked into programs, not loaded as plugins, so their thread-local state
# (each thread's waiter and last error, the wait loop's scratch lists) can use the
# initial-exec model: an offset from the thread pointer instead of a call into the dynamic
# loader at each use, which the wait loop made dozens of times per round trip.
if(NOT WIN32)
  add_compile_options(-ftls-model=initial-exec)
endif()
# scripts/test builds with this, so that code warning-free under GCC and Clang stays so.
option(SARNEL_WERROR "Treat compiler warnings as errors" OFF)
if(SARNEL_WERROR)
  add_compile_options(-Werror)
endif()

if(SARNEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SARNEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SARNEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SARNEL_SANITIZE must be empty, 'address' or 'thread'")
endif()

# sarnel_sources(<var> <folders> <excluded files>)
# Every .cpp in the calling folder, or in the named folders beneath it ("." for the folder
# itself), less the excluded files (named from the calling folder).
function(sarnel_sources var dirs excluded)
  set(globs)
  if(NOT dirs)
    set(dirs .)
  endif()
  foreach(dir IN LISTS dirs)
    if(dir STREQUAL ".")
      list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    else()
      list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(ex IN LISTS excluded)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# sarnel_layer(<target> [DIRS <folders>...] [DEPS <targets>...] [EXCLUDE <files>...])
# A library made of every .cpp in the calling folder, or in the named folders beneath it (a
# layer laid out in rooms, with the system's own files in the folders chosen for it). A folder with no sources yet
# becomes an interface target so that the tree always configures. Where SARNEL_LAYER_OBJECTS
# is set (platform/ sets it for its folders) the layer is an object library, compiled with its
# own dependencies but linked only as a part of the installed library that sarnel_library
# makes of it.
function(sarnel_layer target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  sarnel_sources(sources "${ARG_DIRS}" "${ARG_EXCLUDE}")
  if(sources)
    if(SARNEL_LAYER_OBJECTS)
      add_library(${target} OBJECT ${sources})
    else()
      add_library(${target} STATIC ${sources})
    endif()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# sarnel_library(<target> UNIT <serial|controls> [DIRS <folders>...] [LAYERS <layers>...]
#                [DEPS <targets>...] [EXCLUDE <files>...])
# An installed library, Sarnel::<unit> (file libsarnel-<unit>), made of every .cpp in the
# calling folder (or the folders named, as for sarnel_layer) and the object layers named. It links what cmake/SarnelDependencies.cmake
# lists for the unit, and DEPS (other Sarnel libraries) publicly. Shared unless
# BUILD_SHARED_LIBS is off; a shared one exports only the sarnel namespace.
function(sarnel_library target)
  cmake_parse_arguments(ARG "" "UNIT" "DIRS;LAYERS;DEPS;EXCLUDE" ${ARGN})
  sarnel_sources(sources "${ARG_DIRS}" "${ARG_EXCLUDE}")
  add_library(${target} ${sources})
  add_library(Sarnel::${ARG_UNIT} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME sarnel-${ARG_UNIT} EXPORT_NAME ${ARG_UNIT}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/sarnel>)
  # A layer linked directly puts its objects into this library; the installed package knows
  # nothing of layers, so the layers' own dependencies come again from the unit's list.
  get_property(public GLOBAL PROPERTY SARNEL_${ARG_UNIT}_PUBLIC_TARGETS)
  get_property(private GLOBAL PROPERTY SARNEL_${ARG_UNIT}_PRIVATE_TARGETS)
  foreach(layer IN LISTS ARG_LAYERS)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:${layer}>)
    set_property(GLOBAL PROPERTY SARNEL_UNIT_OF_${layer} ${target})
    # A pkg-config module a layer links but the list lacks would be missing from the .pc
    # file and the installed CMake package.
    get_target_property(layer_deps ${layer} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS layer_deps)
      if(dep MATCHES "^PkgConfig::" AND NOT dep IN_LIST private)
        message(FATAL_ERROR "${layer} links ${dep}: name it for the ${ARG_UNIT} library "
                            "with sarnel_needs_module in cmake/SarnelDependencies.cmake")
      endif()
    endforeach()
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${public} PRIVATE ${private})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(map ${PROJECT_SOURCE_DIR}/cmake/SarnelExports.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    # Every symbol the library uses must come from a library it names. The sanitizers'
    # runtimes are linked into the programs only, so they are left out of this check.
    if(SARNEL_SANITIZE STREQUAL "")
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY SARNEL_LIBRARIES ${target})
endfunction()

# sarnel_link_targets(<var> <targets>...)
# The targets with each object layer replaced by the library it is part of: a program or test
# that linked a layer's objects beside that library would hold two copies of its state.
function(sarnel_link_targets var)
  set(out)
  foreach(t IN LISTS ARGN)
    get_property(unit GLOBAL PROPERTY SARNEL_UNIT_OF_${t})
    if(unit)
      list(APPEND out ${unit})
    else()
      list(APPEND out ${t})
    endif()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# sarnel_tests(DEPS <targets>... [POSIX_ONLY <files>...] [WINDOWS_ONLY <files>...])
# One test program per *Test.cpp in the calling folder, named after the folder and file,
# each linked with GoogleTest, the test-support library and the given targets. POSIX_ONLY
# names the files whose tests need what only POSIX offers (ptys, fork, termios): Windows
# builds the rest; WINDOWS_ONLY the files of Windows' own calls.
function(sarnel_tests)
  cmake_parse_arguments(ARG "QT" "" "DEPS;POSIX_ONLY;WINDOWS_ONLY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(WIN32)
    set(others ${ARG_POSIX_ONLY})
  else()
    set(others ${ARG_WINDOWS_ONLY})
  endif()
  foreach(ex IN LISTS others)
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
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
  sarnel_link_targets(deps ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE sarnel_testsupport ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "SARNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};SARNEL_BINARY_DIR=${PROJECT_BINARY_DIR};LANGUAGE=;LANG=C.UTF-8;LC_ALL=")
  # The build tree's catalogues, which the library is told of at run time only.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               SARNEL_LOCALEDIR=${PROJECT_BINARY_DIR}/locale)
endfunction()
