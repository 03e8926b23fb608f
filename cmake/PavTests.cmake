# pav_add_tests(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per module test folder; each test case is its own CTest test.
include(GoogleTest)

# A test program's sources compile in batches of eight: each source is small beside the headers
# it parses and the templates it instantiates, so a batch costs little more than one source.
# Sources of one program therefore keep their helpers in namespaces of their own. The programs
# listed here still have sources whose helpers share names, and compile a source at a time.
set(PAV_TESTS_BY_SOURCE)
# Every test program records its CPU at exit when PAV_TEST_RUSAGE names a file (scripts/ci_cost.sh).
add_library(pav_test_rusage OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/test_rusage.cpp)
set_target_properties(pav_test_rusage PROPERTIES UNITY_BUILD OFF)
function(pav_add_tests name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pav_test_rusage GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE PAV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PAV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # Sources in batches; GoogleTest's precompiled header is shared (pav_share_test_pch) and the
  # sources' lighter optimisation is set in pav_optimize_test_sources.
  if(NOT name IN_LIST PAV_TESTS_BY_SOURCE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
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


# pav_built_targets(<out> <dir>): the libraries and programs defined in <dir> and below it.
function(pav_built_targets out dir)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    pav_built_targets(below ${d})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# pav_test_sources(<out> <target>): the target's sources below a tests/ folder, absolute.
function(pav_test_sources out t)
  set(found)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(src_dir ${t} SOURCE_DIR)
  foreach(s ${srcs})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${src_dir} OUTPUT_VARIABLE abs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel MATCHES "(^|/)tests/")
      list(APPEND found ${abs})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Test sources are compiled at PAV_TEST_OPTIMIZE in optimised builds: they are a third of the
# build's objects and, heavy with templates, two thirds of its compile time, while the code they
# check keeps the build type's level. A target made of test sources alone takes the level as a
# whole, so its precompiled header is built at the same level and stays usable; a target that
# mixes in product sources sets it per test source. Empty: the build type's level everywhere.
set(PAV_TEST_OPTIMIZE "-O0" CACHE STRING "Optimisation of test sources in Release and RelWithDebInfo builds")
function(pav_optimize_test_sources dir)
  if(NOT PAV_TEST_OPTIMIZE)
    return()
  endif()
  set(level "$<$<CONFIG:Release,RelWithDebInfo>:${PAV_TEST_OPTIMIZE}>")
  pav_built_targets(targets ${dir})
  foreach(t ${targets})
    pav_test_sources(tests ${t})
    list(FILTER tests INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
    if(NOT tests)
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
    list(LENGTH srcs n_all)
    list(LENGTH tests n_tests)
    if(n_all EQUAL n_tests)
      target_compile_options(${t} PRIVATE ${level})
    else()
      foreach(s ${tests})
        set_property(SOURCE ${s} TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_OPTIONS ${level})
      endforeach()
    endif()
  endforeach()
endfunction()

# pav_share_test_pch(<dir>): every test program below <dir> (test sources alone) parses GoogleTest
# or the Qt widget headers once for the whole build, from one precompiled header of each kind,
# instead of once per program: a Qt test program spends about half its compile in those headers
# (3-4 CPU-s of 7), and building the header costs 9-11 CPU-s. The header owners are programs of
# test sources, so they take the test programs' flags; a program whose flags differ still builds,
# parsing the headers itself (-Winvalid-pch says so). The headers are forced in, so a test source
# that forgets one of these includes builds; product sources keep compiling without them.
function(pav_share_test_pch dir)
  set(anchor ${CMAKE_SOURCE_DIR}/tests/support/pch_anchor.cpp)
  add_executable(pav_gtest_pch ${anchor})
  # A macro the owner defines and a user does not spoils the header: no <target>_EXPORTS here, and
  # no definitions of the test programs' own.
  set_target_properties(pav_gtest_pch PROPERTIES ENABLE_EXPORTS OFF)
  # Some libraries hand their users -pthread (_REENTRANT): every program sharing the header takes it.
  target_compile_options(pav_gtest_pch PRIVATE -pthread)
  target_link_libraries(pav_gtest_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  set(gtest_headers gtest/gtest.h gmock/gmock.h algorithm cstdint cstring filesystem fstream functional map
      memory sstream string vector)
  set(list)
  foreach(h ${gtest_headers})
    list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(pav_gtest_pch PRIVATE ${list})
  find_package(Qt6 QUIET COMPONENTS Widgets Test)
  if(TARGET Qt6::Widgets AND TARGET Qt6::Test)
    add_executable(pav_qt_test_pch ${anchor})
    set_target_properties(pav_qt_test_pch PROPERTIES ENABLE_EXPORTS OFF)
    # Widgets only: Qt6::Test defines QT_TESTCASE_BUILDDIR, which differs per folder.
    target_link_libraries(pav_qt_test_pch PRIVATE Qt6::Widgets)
    target_compile_options(pav_qt_test_pch PRIVATE -pthread)
    set(qt_headers QApplication QCheckBox QComboBox QDir QLabel QLineEdit QPushButton QScreen QTimer
        QToolButton filesystem fstream memory string vector)
    set(list)
    foreach(h ${qt_headers})
      list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>")
    endforeach()
    target_precompile_headers(pav_qt_test_pch PRIVATE ${list})
  endif()
  pav_built_targets(targets ${dir})
  foreach(t ${targets})
    if(t MATCHES "^pav_(gtest|qt_test)_pch$")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(pch ${t} PRECOMPILE_HEADERS)
    if(NOT type STREQUAL "EXECUTABLE" OR pch)
      continue()
    endif()
    pav_test_sources(tests ${t})
    list(FILTER tests INCLUDE REGEX "\\.(cc|cpp|cxx)$")
    get_target_property(srcs ${t} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
    list(LENGTH srcs n_all)
    list(LENGTH tests n_tests)
    if(n_tests EQUAL 0 OR NOT n_all EQUAL n_tests)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if("GTest::gtest" IN_LIST libs)
      target_compile_options(${t} PRIVATE -pthread)
      target_precompile_headers(${t} REUSE_FROM pav_gtest_pch)
    elseif("Qt6::Test" IN_LIST libs AND TARGET pav_qt_test_pch)
      target_compile_options(${t} PRIVATE -pthread)
      target_precompile_headers(${t} REUSE_FROM pav_qt_test_pch)
      # The test sources include their moc output, so the program's moc file is empty: loading
      # the header for it cost 0.45 CPU-s a program against 0.01.
      get_target_property(automoc ${t} AUTOMOC)
      if(automoc)
        get_target_property(bin ${t} BINARY_DIR)
        set_property(SOURCE ${bin}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
                     PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()
