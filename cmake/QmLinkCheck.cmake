# Link check: every platform and engine library, pulled in whole, must link
# with only the dependencies it declares. One tiny executable per library;
# `cmake --build <dir> --target qm_link_check` builds them all (scripts/check-links).
function(qm_add_link_check)
  get_property(platform_libs GLOBAL PROPERTY QM_PLATFORM_LIBS)
  get_property(engine_libs GLOBAL PROPERTY QM_ENGINE_LIBS)
  set(main ${CMAKE_BINARY_DIR}/qm_link_check_main.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  add_custom_target(qm_link_check)
  foreach(lib IN LISTS platform_libs engine_libs)
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    add_executable(qm_link_check_${lib} EXCLUDE_FROM_ALL ${main})
    # Every object of the archive first, then its declared dependencies.
    target_link_options(qm_link_check_${lib} PRIVATE
      "LINKER:--whole-archive" "$<TARGET_FILE:${lib}>" "LINKER:--no-whole-archive")
    target_link_libraries(qm_link_check_${lib} PRIVATE ${lib})
    add_dependencies(qm_link_check qm_link_check_${lib})
  endforeach()
endfunction()
