# Warnings for the project's own targets; -Werror only when asked (CI asks).
function(varnis_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VARNIS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
