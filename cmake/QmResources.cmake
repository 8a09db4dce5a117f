# qm_add_resources(<target> <manifest> [DEPENDS <generated files or targets>...])
#
# Embeds the resources a manifest lists (format: tools/resgen/resgen.cpp)
# into <target>; FindResourceA and friends then find them. Files named
# "build:<path>" in the manifest are taken from the build folder; list the
# rules that make them under DEPENDS.
function(qm_add_resources target manifest)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  get_filename_component(manifest "${manifest}" ABSOLUTE)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  add_custom_command(
    OUTPUT ${base}.cpp ${base}.S
    COMMAND resgen --manifest ${manifest} --build-dir ${CMAKE_BINARY_DIR} --prefix ${target}
            --cpp ${base}.cpp --asm ${base}.S --depfile ${base}.d --include ${PROJECT_SOURCE_DIR}/platform/include
    DEPENDS resgen ${manifest} ${A_DEPENDS}
    DEPFILE ${base}.d
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  set_source_files_properties(${base}.S PROPERTIES LANGUAGE ASM)
  target_sources(${target} PRIVATE ${base}.cpp ${base}.S)
endfunction()
