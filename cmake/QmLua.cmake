# LuaJIT from its static archive, and the export of the Lua C API from an
# executable (a Lua C module loaded with dlopen resolves it against the program).

find_path(QM_LUAJIT_INCLUDE_DIR luajit.h PATH_SUFFIXES luajit-2.1 REQUIRED)
find_library(QM_LUAJIT_ARCHIVE NAMES libluajit-5.1.a REQUIRED)
if(NOT TARGET qm_luajit)
  add_library(qm_luajit STATIC IMPORTED GLOBAL)
  set_target_properties(qm_luajit PROPERTIES
    IMPORTED_LOCATION ${QM_LUAJIT_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES ${QM_LUAJIT_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "m;${CMAKE_DL_LIBS}")
endif()

set(QM_LUA_API_LIST ${CMAKE_CURRENT_LIST_DIR}/lua-api.list)

# qm_export_lua_api(<executable>)
# Links the whole LuaJIT archive into <executable> and puts lua_*, luaL_*,
# luaopen_* and luaJIT_setmode into its dynamic symbol table (a dynamic list,
# not every symbol of the program).
function(qm_export_lua_api target)
  # Plain link options: the libraries of the program may name qm_luajit too,
  # and CMake refuses one library with and without a link feature.
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive ${QM_LUAJIT_ARCHIVE} -Wl,--no-whole-archive"
    "LINKER:--dynamic-list=${QM_LUA_API_LIST}")
  target_link_libraries(${target} PRIVATE qm_luajit)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QM_LUA_API_LIST})
endfunction()
