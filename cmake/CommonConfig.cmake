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

# Adds a static library from every .cpp of the calling folder.
function(orv_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(_sources)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} PUBLIC orv_common ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} INTERFACE orv_common ${ARGN})
  endif()
endfunction()

# One test executable per tests/ folder, from every .cpp in it; its cases are
# registered with CTest one by one. Widget tests run on the offscreen platform.
function(orv_test name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE orv_testsupport ${ARGN} GTest::gtest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# Installs a program into the binary folder under `name`: the tools are
# built under their short names (switcher-sim) and installed under names
# that cannot clash with other packages' (orvtolk-switcher-sim). The target
# is installed as a target (so --strip and CPack strip it) and then renamed.
function(orv_install_program target name)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT name STREQUAL target)
    install(CODE "
      set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(RENAME \"\${_bin}/${target}\" \"\${_bin}/${name}\")
      message(STATUS \"Renamed: \${_bin}/${name}\")")
  endif()
endfunction()
