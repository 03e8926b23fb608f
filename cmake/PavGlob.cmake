# pav_glob_sources(<out> <dirs...>): the .cpp/.c files of the given folders, recursively,
# leaving out tests/, fuzz/ and bench/ folders.
function(pav_glob_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    foreach(s ${srcs})
      if(NOT s MATCHES "/(tests|fuzz|bench)/")
        list(APPEND result ${s})
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
