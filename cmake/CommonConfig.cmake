# One interface target carries the language level, the warnings and the
# sanitizer flags; every library, tool and test links it.
add_library(orv_common INTERFACE)
target_compile_features(orv_common INTERFACE cxx_std_20)
target_compile_options(orv_common INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic
  -Wold-style-cast -Woverloaded-virtual -Wcast-qual)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # clang has no such warning.
  target_compile_options(orv_common INTERFACE -Wuseless-cast)
endif()
target_compile_definitions(orv_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(ORV_WERROR)
  target_compile_options(orv_common INTERFACE -Werror)
endif()
if(ORV_SANITIZE)
  target_compile_options(orv_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orv_common INTERFACE -fsanitize=address,undefined)
endif()

# orv_include_root(<var> <name> <folder>): sets <var> to an include root in
# the build tree that holds one link, <name> -> <folder>, and nothing else.
# A library gives its own root PUBLIC, so "core/System.h" finds a header of
# core only where orv_core is linked: an include of a layer the target does
# not link (an upward one) is a missing file, not a quiet dependency.
function(orv_include_root var name folder)
  set(_root ${CMAKE_BINARY_DIR}/include-roots/${name})
  set(_link ${_root}/${name})
  set(_target "")
  if(IS_SYMLINK ${_link})
    file(READ_SYMLINK ${_link} _target)
  endif()
  if(NOT _target STREQUAL folder)
    file(MAKE_DIRECTORY ${_root})
    file(REMOVE ${_link})
    file(CREATE_LINK ${folder} ${_link} SYMBOLIC)
  endif()
  set(${var} ${_root} PARENT_SCOPE)
endfunction()

# Adds the library of a layer of src/ from every .cpp of the calling folder
# and its subfolders (views/ keeps one folder per window; a main.cpp is the
# layer's executable, added by its own folder): its include root is the folder's name, and the libraries it is given (the
# layers below it) are linked PUBLIC, so their roots come with it.
function(orv_library name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_filename_component(_layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  orv_include_root(_root ${_layer} ${CMAKE_CURRENT_SOURCE_DIR})
  if(_sources)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_include_directories(${name} PUBLIC ${_root})
    target_link_libraries(${name} PUBLIC orv_common ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_root})
    target_link_libraries(${name} INTERFACE orv_common ${ARGN})
  endif()
endfunction()

# One test executable per tests/ folder, from every .cpp in it; its cases are
# registered with CTest one by one. Widget tests run on the offscreen platform.
#   orv_test(name LIBRARY... [FIXTURES_REQUIRED FIXTURE...])
# FIXTURES_REQUIRED names the CTest fixtures (set-up tests) its cases need.
function(orv_test name)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "FIXTURES_REQUIRED")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE orv_testsupport ${_arg_UNPARSED_ARGUMENTS} GTest::gtest)
  set(_fixtures)
  if(_arg_FIXTURES_REQUIRED)
    set(_fixtures FIXTURES_REQUIRED "${_arg_FIXTURES_REQUIRED}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 ${_fixtures})
endfunction()

# Installs a program into the binary folder under `name`: the tools are
# built under their short names (switcher-sim) and installed under names
# that cannot clash with other packages' (orvtolk-switcher-sim). The target
# is installed as a target (so --strip and CPack strip it) and then renamed.
# `component` is the package it goes in: orvtolk (the desktop program) or
# orvtolkd (the service and the tools of a rack machine).
function(orv_install_program target name component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  if(NOT name STREQUAL target)
    install(CODE "
      set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(RENAME \"\${_bin}/${target}\" \"\${_bin}/${name}\")
      message(STATUS \"Renamed: \${_bin}/${name}\")" COMPONENT ${component})
  endif()
endfunction()
