# Turns a small binary file into a C++ source defining `const unsigned char NAME[]` and
# `const std::size_t NAME_size` in namespace vordan::embedded, declared by the generated header
# "embedded/NAME.h" that the target's sources include. For large data use .incbin instead.
function(vordan_embed_file target name file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp")
  set(include_dir "${CMAKE_BINARY_DIR}/generated")
  file(CONFIGURE OUTPUT "${include_dir}/embedded/${name}.h" @ONLY CONTENT
"// Generated from @file@; do not edit.
#pragma once

#include <cstddef>

namespace vordan::embedded {
extern const unsigned char @name@[];
extern const std::size_t @name@_size;
}  // namespace vordan::embedded
")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAME=${name}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_file_script.cmake
    DEPENDS "${file}" ${CMAKE_SOURCE_DIR}/cmake/embed_file_script.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_include_directories(${target} PRIVATE "${include_dir}")
endfunction()
