# Stops the configure step when a test file of folder is not on the list the
# folder builds: a test that is never compiled can never fail.
#   varnis_require_listed(SOURCE_DIR GLOB PATTERN LISTED file...)
function(varnis_require_listed)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "SOURCE_DIR;GLOB" "LISTED")
  file(GLOB found RELATIVE ${arg_SOURCE_DIR} CONFIGURE_DEPENDS ${arg_SOURCE_DIR}/${arg_GLOB})
  foreach(file IN LISTS found)
    if(NOT file IN_LIST arg_LISTED)
      message(FATAL_ERROR "${arg_SOURCE_DIR}/${file} is not built: add it to the list in "
                          "${arg_SOURCE_DIR}/CMakeLists.txt")
    endif()
  endforeach()
endfunction()
