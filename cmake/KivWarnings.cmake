# Warnings for the project's own targets; kiv_warnings(<target>) turns them on.
# KIV_WERROR=ON makes them errors (used when checking a change).
option(KIV_WERROR "Treat warnings as errors" OFF)
function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KIV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
