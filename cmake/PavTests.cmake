# pav_add_tests(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per module test folder; each test case is its own CTest test.
include(GoogleTest)

function(pav_add_tests name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE PAV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PAV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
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
