# Strict warnings for our own targets; third-party headers come in as system
# headers through their imported targets and stay quiet.
function(zumbo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion
                                           -Wnon-virtual-dtor -Woverloaded-virtual)
  if(ZUMBO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
