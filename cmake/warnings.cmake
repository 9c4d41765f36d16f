# Warnings for the project's own targets; third-party headers come in as system includes.
function(vordan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VORDAN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VORDAN_SANITIZE)
    # GCC 12 reports false maybe-uninitialized warnings inside libstdc++ (<regex>, std::function)
    # when the sanitizers instrument it.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

if(VORDAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
