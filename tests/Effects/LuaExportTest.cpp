// The program exports the Lua C API (and only that) in its dynamic symbol
// table, so a Lua C module loaded at run time resolves it against the program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Effects/LuaMetaText.h"

TEST(LuaExport, TheLuaApiIsInTheDynamicSymbolTable) {
  for (const char* name : {"lua_pcall", "luaJIT_setmode", "luaL_newstate", "luaL_loadstring", "luaopen_base",
                           "lua_pushcclosure", "luaopen_jit"})
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  // The program's own functions stay local.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_Z8LuaPrintP9lua_State"), nullptr);
  EXPECT_NE(reinterpret_cast<void*>(&LuaPrint), nullptr);
}
