// string.find, string.match, string.gmatch and string.gsub of the effect
// macros: Lua 5.1's pattern rules, with every matching step counted as work of
// the running update (ChargeLuaWork), so a backtracking pattern or a long
// substitution is stopped by the instruction bound and the update's deadline
// like any Lua loop. Matching recurses at most 200 levels ("pattern too complex").
#pragma once

struct lua_State;

// Replaces the four functions in the table on top of the stack (the string library).
void InstallBoundedPatterns(lua_State* L);
