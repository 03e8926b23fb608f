# pav_glob_sources(<out> <dirs...>): the .cpp/.c files of the given folders, recursively,
# leaving out tests/, fuzz/ and bench/ folders, and modules/ (shared modules built on their own).
function(pav_glob_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    foreach(s ${srcs})
      if(NOT s MATCHES "/(tests|fuzz|bench|modules)/")
        list(APPEND result ${s})
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# pav_add_module(<name> <source> <owner> <libraries...>): a shared module <name>.so beside the
# programs, loaded on first use by the wrappers in <owner> (platform/library_modules.h). It
# links only the outside libraries; what it takes of ours comes from the program that loads it,
# which exports its symbols, so there is one copy of every piece of our state.
function(pav_add_module name source owner)
  add_library(${name} MODULE ${source})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
  target_link_libraries(${name} PRIVATE ${ARGN})
  # Every program that can reach the module has it built beside it.
  add_dependencies(${owner} ${name})
  # The same code as a static library, for a shared library of ours whose symbols stay private
  # and which therefore links its modules in (platform::add_builtin_module).
  add_library(${name}_builtin STATIC EXCLUDE_FROM_ALL ${source})
  target_include_directories(${name}_builtin PRIVATE ${CMAKE_SOURCE_DIR} $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
  target_link_libraries(${name}_builtin PRIVATE ${owner} ${ARGN})
endfunction()
