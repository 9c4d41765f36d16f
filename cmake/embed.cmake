# Turns a small binary file into a C++ source defining `const unsigned char NAME[]` and
# `const std::size_t NAME_size` in namespace vordan::embedded. For large data use .incbin instead.
function(vordan_embed_file target name file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAME=${name}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_file_script.cmake
    DEPENDS "${file}" ${CMAKE_SOURCE_DIR}/cmake/embed_file_script.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
