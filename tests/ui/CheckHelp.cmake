# cmake -DVARNIS=path -DVERSION=x.y.z -P CheckHelp.cmake: varnis --help and
# --version answer on stdout and exit 0 where no window could open.
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
set(ENV{QT_QPA_PLATFORM} "xcb")
foreach(option --help --version)
  execute_process(COMMAND ${VARNIS} ${option} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 20)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "varnis ${option} exited with ${status}: ${err}")
  endif()
  if(option STREQUAL "--help" AND NOT out MATCHES "^usage: varnis ")
    message(FATAL_ERROR "varnis --help printed: ${out}")
  endif()
  if(option STREQUAL "--version" AND NOT out STREQUAL "varnis ${VERSION}\n")
    message(FATAL_ERROR "varnis --version printed: ${out}")
  endif()
endforeach()
