# pav_add_tests(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per module test folder; each test case is its own CTest test.
include(GoogleTest)

# pav_precompile(<target> <header>...): system headers precompiled for the target's C++ sources
# (a C source of the same target compiles as before). Only for targets of four C++ sources or
# more: building the header costs about one source, and it takes 50-120 MB on disk.
function(pav_precompile target)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH srcs n)
  if(n LESS 4)
    return()
  endif()
  set(list)
  foreach(h ${ARGN})
    list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${list})
endfunction()

function(pav_add_tests name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE PAV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PAV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # Test sources are checks and fixtures, and most of the build's compile time: they build at
  # -O1 with GoogleTest and the common standard headers precompiled once per executable. The
  # code under test keeps the project's flags (it lives in the libraries).
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  pav_precompile(${name} gtest/gtest.h gmock/gmock.h algorithm cstdint cstring filesystem fstream
                 functional map memory sstream string vector)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# pav_glob_tests(<name> <label> <dir> <libs...>): every *_test.cpp in <dir> into one executable.
function(pav_glob_tests name label dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_helpers.cpp)
  if(srcs)
    pav_add_tests(${name} LABEL ${label} SOURCES ${srcs} LIBS ${ARGN})
  endif()
endfunction()
