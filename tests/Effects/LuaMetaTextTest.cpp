// Lua text macros: expansion, the variable table, require over a storage,
// the confinement of the state and its bounds, and meta effects.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <clocale>

#include "../Storage/BlobStorage.h"
#include "Effects/Effect.h"
#include "Effects/LuaMetaText.h"
#include "EffectsTestSupport.h"

namespace {

using fxtest::LogMark;
using fxtest::LogSince;

// An environment as the effect manager builds it, over a storage of modules.
class LuaMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    env.SetTableName("Variable");
    env.RegisterFunction(LuaPrintToLog, "PrintToLog");
    env.RegisterFunction(LoadLuaLibraries, "require");
    env.RegisterFunction(LuaPrint, "print");
    SetLuaStorage(&modules);
    // gtest builds a fixture per test, so without the search each test would add the two patterns
    // again to the global list.
    for (const char* p : {"?.lua", "?"})
      if (std::find(g_LuaRequirePatterns.begin(), g_LuaRequirePatterns.end(), p) == g_LuaRequirePatterns.end())
        AddLuaRequirePattern(p);
  }
  // modules is destroyed with the fixture, so the global pointer to it must be dropped first.
  void TearDown() override { SetLuaStorage(nullptr); }

  // Runs one update: the text is split into plain parts and blocks, then the blocks run in env and
  // their prints replace them. The meta text is new on each call while env stays, so calls in one
  // test share the bounds but, as the cases show, not the Lua globals. The variables are passed as
  // pointers to int, and a name may map to null.
  std::string Expand(const std::string& text, const std::map<std::string, const int*>& variables = {}) {
    CLuaMetaText meta;
    meta.SetEnvironment(&env);
    meta.SetText(text.data(), text.size());
    meta.Split();
    missing = meta.Update(variables);
    EXPECT_TRUE(meta.IsUpToDate());
    return meta.GetResult();
  }

  LuaEnvironment env;
  BlobStorage modules;
  std::set<std::string> missing;
};

TEST_F(LuaMacros, ExpansionCases) {
  // The doubled backslash leaves an escape for Lua, so the string holds a line feed once Lua reads
  // it, and print turns that into CR LF. print adds neither separators nor a line end. An error
  // keeps what its block had already printed: 'a' stays, 'b' is never reached, and the next block
  // gives 'c'. An opening tag without its closing tag stays as plain text.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a<lua>print('x')</lua>b", "axb"},
      {"<lua>print('1\\n2')</lua>", "1\r\n2"},
      {"<lua>print('\\n', '1\\r\\n2')</lua>", "\r\n1\r\n2"},  // an LF already after CR stays alone
      {"<lua>print(1, 2)</lua>", "12"},
      {"<lua>g = 5</lua>-<lua>print(g)</lua>", "-5"},  // globals reach the later blocks
      {"<lua>print(tostring(g))</lua>", "nil"},        // and not the next update
      {"open <lua>print('x') without close", "open <lua>print('x') without close"},
      {"<lua></lua>x<lua>return 7</lua>", "x"},
      {"<lua>Variable.Mine = 2 print(Variable.Mine)</lua>", "2"},
      {"<lua>print('a') error('boom') print('b')</lua>|<lua>print('c')</lua>", "a|c"},
      {"<lua>print([[multi\nline]])</lua>", "multi\r\nline"},
      {"<lua>\nprint(\n'split'\n)\n</lua>", "split"},
  };
  // The rows depend on their order: one sets g and the next, a new update, must find it nil.
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(LuaMacros, VariablesAndTheMissingSet) {
  int three = 3, minus = -2;
  EXPECT_EQ(Expand("<lua>print(Variable.NumLights)</lua>", {{"NumLights", &three}}), "3");
  EXPECT_TRUE(missing.empty());
  // An unknown variable reads as the number 0, so the sum works and gives 0, and both names land
  // in the missing set.
  EXPECT_EQ(Expand("<lua>print(Variable.NumLights + Variable.Blend)</lua>"), "0");
  EXPECT_EQ(missing, (std::set<std::string>{"Blend", "NumLights"}));
  // Three values run together: -2, then 0 for B, then 0 for the key 1, giving "-200". B is in the
  // map with a null pointer, which reads as 0 but does not count as missing; the number key is
  // reported as the text "1".
  EXPECT_EQ(Expand("<lua>print(Variable.A, Variable.B, Variable[1])</lua>", {{"A", &minus}, {"B", nullptr}}), "-200");
  EXPECT_EQ(missing, (std::set<std::string>{"1"}));
}

TEST_F(LuaMacros, ErrorsAreReportedAndTheNextBlockRuns) {
  size_t mark = LogMark();
  EXPECT_EQ(Expand("<lua>print('a')</lua><lua>print('b' ..</lua><lua>print('c')</lua>"), "ac");
  std::string log = LogSince(mark);
  // The block's code is copied as it is, without a stamp of its own.
  EXPECT_NE(log.find("Error CLuaMetaText::Update in block:\nprint('b' .."), std::string::npos) << log;
  // Lua names a chunk made from a string after its first line, so the block's own code appears as
  // the location, and 1 is the line within the block.
  EXPECT_NE(log.find("Error message: [string \"print('b' ..\"]:1:"), std::string::npos) << log;

  for (const char* bad : {"print({})", "print(nil)", "PrintToLog(true)", "require(print)"}) {
    mark = LogMark();
    EXPECT_EQ(Expand(std::string("<lua>") + bad + "</lua><lua>print('next')</lua>"), "next") << bad;
    EXPECT_NE(LogSince(mark).find("incorrect argument"), std::string::npos) << bad;
  }
}

TEST_F(LuaMacros, PrintToLogNamesTheScriptAndBlock) {
  g_LuaScriptName = "Fancy.xml";
  size_t mark = LogMark();
  Expand("<lua></lua><lua>PrintToLog('hello', 4)</lua>");
  std::string log = LogSince(mark);
  // Blocks are counted from 0 and the empty one counts, so the second block is 1. Each argument
  // gets a line of its own.
  EXPECT_NE(log.find("Fancy.xml(1) - hello \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Fancy.xml(1) - 4 \n"), std::string::npos) << log;
  g_LuaScriptName.clear();
}

TEST_F(LuaMacros, RequireRunsEachModuleOncePerUpdate) {
  // The module counts its own runs in a global, so the value printed tells how often it was run.
  modules.blobs["COUNTER.LUA"] = "runs = (runs or 0) + 1";
  modules.blobs["BUMPVS.LUA"] = "function BumpVS() return 'vs.1.1' end";
  modules.blobs["BAD.LUA"] = "this is not lua";
  EXPECT_EQ(Expand("<lua>require('counter')</lua><lua>require('counter', 'counter') print(runs)</lua>"), "1");
  EXPECT_EQ(Expand("<lua>require('counter') print(runs)</lua>"), "1");  // again in a new update
  EXPECT_EQ(Expand("<lua>require('bumpvs') print(BumpVS())</lua>"), "vs.1.1");
  EXPECT_EQ(Expand("<lua>require() print('none')</lua>"), "none");
  size_t mark = LogMark();
  // A module that does not compile is logged and skipped, and the same call goes on to the next
  // name.
  EXPECT_EQ(Expand("<lua>require('bad', 'bumpvs') print(BumpVS())</lua>"), "vs.1.1");
  EXPECT_NE(LogSince(mark).find("Error LoadLuaLibraries in file 'BAD.LUA' = 1 \n"), std::string::npos);
  // The "?" pattern finds a module named without the extension, and a module may require itself.
  modules.blobs["plain"] = "require('plain') plainLoaded = true";
  // The inner request must return without running the module again, or the module would recurse
  // without end.
  EXPECT_EQ(Expand("<lua>require('plain') print(tostring(plainLoaded))</lua>"), "true");
  // A name no file can have finds nothing (and compiles no expression).
  EXPECT_EQ(Expand("<lua>require(string.rep('a', 200000)) print('ok')</lua>"), "ok");
}

TEST_F(LuaMacros, TheStateIsConfined) {
  const char* removed[] = {"dofile", "loadfile", "io", "package", "debug", "jit", "ffi", "bit", "module",
                           "os.execute", "os.exit", "os.getenv", "os.remove", "os.rename", "os.tmpname"};
  for (const char* name : removed) {
    // pcall tells two outcomes apart: a removed entry gives 'nil', while an index into a missing
    // table would raise and give 'error'. The os rows therefore also show that os itself is still
    // there.
    std::string code = std::string("<lua>local ok, v = pcall(function() return ") + name +
                       " end) print(ok and type(v) or 'error')</lua>";
    EXPECT_EQ(Expand(code), "nil") << name;
  }
  const char* kept[] = {"os.clock", "os.date", "os.time", "os.difftime", "load", "loadstring", "string.format",
                        "table.concat", "math.floor", "pcall", "setmetatable"};
  for (const char* name : kept) EXPECT_EQ(Expand(std::string("<lua>print(type(") + name + "))</lua>"), "function") << name;

  // Source text only: a precompiled chunk is refused.
  EXPECT_EQ(Expand("<lua>local f, e = loadstring(string.dump(function() end)) print(tostring(f))</lua>"), "nil");
  EXPECT_EQ(Expand("<lua>local f = loadstring('return 6 * 7') print(f())</lua>"), "42");
  // load calls the function until it returns nil. It hands over 'return ', then '5', then
  // parts[3], which is nil, so the chunk is 'return 5'.
  EXPECT_EQ(Expand("<lua>local parts = {'return ', '5'} local i = 0 "
                   "print(load(function() i = i + 1 return parts[i] end)())</lua>"),
            "5");

  // The process locale never changes.
  std::string before = std::setlocale(LC_ALL, nullptr);
  EXPECT_EQ(Expand("<lua>print(os.setlocale())</lua>"), "C");
  EXPECT_EQ(Expand("<lua>print(tostring(os.setlocale('C.UTF-8')))</lua>"), "nil");
  EXPECT_EQ(Expand("<lua>print(tostring(os.setlocale('windows-1251', 'numeric')))</lua>"), "nil");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(LuaMacros, EachBoundEndsItsBlockAndTheNextBlockRuns) {
  const LuaEnvironment::Bounds defaults;
  EXPECT_EQ(env.GetBounds().instructions, defaults.instructions);
  EXPECT_EQ(defaults.instructions, 10000000);
  EXPECT_EQ(defaults.memory, (size_t)64 << 20);
  EXPECT_EQ(defaults.text, (size_t)16 << 20);
  EXPECT_EQ(defaults.seconds, 2.0);
  // On a busy machine the deadline could come first; it has a test of its own.
  LuaEnvironment::Bounds untimed;
  untimed.seconds = 3600;
  env.SetBounds(untimed);

  // report is the text that the bound must leave in the log. The last row's is empty and find
  // matches it anywhere, so that row requires an error without saying which bound raised it. The
  // method form of rep asks for about 40 Mi times 3 characters, 120 MiB against a limit of 64 MiB,
  // and goes through the string metatable, so the check must cover that path too.
  struct Case {
    const char* what;
    const char* block;
    const char* report;
  } cases[] = {
      {"endless loop", "while true do end", "instruction limit"},
      {"a loop that catches the bound", "while true do pcall(function() while true do end end) end",
       "instruction limit"},
      {"doubling string", "local s = 'x' while true do s = s .. s end", "not enough memory"},
      {"huge string.rep", "print(string.rep('x', 1e12))", "string.rep result too large"},
      {"huge rep as a method", "local s = ('ab'):rep(40 * 1024 * 1024, ',')", "string.rep result too large"},
      {"table growth", "local t = {} for i = 1, 1e9 do t[i] = i end", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t mark = LogMark();
    EXPECT_EQ(Expand(std::string("<lua>") + c.block + "</lua><lua>print('after')</lua>"), "after");
    std::string log = LogSince(mark);
    EXPECT_NE(log.find("Error CLuaMetaText::Update in block:\n"), std::string::npos);
    EXPECT_NE(log.find(c.report), std::string::npos) << log;
    EXPECT_LE(env.GetUsage().memory, defaults.memory);
    // Usage may pass the instruction bound by up to 2000, since instructions are counted in steps
    // rather than one by one; memory has no such margin.
    EXPECT_LE(env.GetUsage().instructions, defaults.instructions + 2000);
  }
}

TEST_F(LuaMacros, PatternFunctionsGiveWhatLuaJitsOwnGive) {
  // Each entry is a Lua expression run in two states. Doubled backslashes reach Lua as single
  // ones, so an escaped 0 there is a zero byte. The expected results come from the plain state at
  // run time, so an added row needs no answer written next to it.
  const char* calls[] = {
      "string.find('hello world', 'o w')", "string.find('hello', 'l+')", "string.find('a.b', '.', 1, true)",
      "string.find('abc', 'b', -1)", "string.find('abc', '', 10)", "string.find('abc', '^b')",
      "string.find('a+b', '+', 1)", "string.find('abc', 'c', -10)", "string.find('x\\0y', '\\0y')",
      "string.match('key = value', '(%w+)%s*=%s*(%w+)')", "string.match('  x', '()x()')",
      "string.match('THE (quick) fox', '%((%a+)%)')", "string.match('[[x]]', '%b[]')",
      "string.match('THE (quick) fox', '%f[%a]%a+', 5)", "string.match('2024-01-02', '^(%d+)-(%d+)-(%d+)$')",
      "string.match('aaab', 'a-b')", "string.match('aaa', 'a-b')", "string.match('ab', 'a?b')",
      "string.match('x = [==[y', '%[(=*)%[')", "string.match('\\0a', '%z')", "string.find('a]b', '[]]')",
      "string.find('a-b', '[a-]', 2)", "string.match('ab1', '[^%a]')", "string.match('AbC', '%u%l%u')",
      "string.match('foo.bar', '^(.-)%.(.*)$')", "string.match('aXb', '%W')", "string.match('abab', '(ab)%1')",
      "string.match('x$', 'x$')", "string.match('x$y', 'x$y')", "string.match(12345, '%d%d', 2)",
      "string.match('\\200\\255', '[\\128-\\255]+')", "string.match('a.b', '%.')", "string.match('hello', '')",
      "string.gsub('hello world', 'o', '0')", "string.gsub('abc', '%w', '%0%0')", "string.gsub('abc', '', '-')",
      "string.gsub('hello world', '(%w+)', '<%1>')", "string.gsub('$name is $x', '%$(%w+)', {name = 'Lua'})",
      "string.gsub('abc', '.', function(c) return c:upper() end, 2)", "string.gsub('x^2', '%^', '**')",
      "string.gsub('abc', '^a', 'A')", "string.gsub('abc', 'b', '%%')", "string.gsub('abc', 'b', '%x')",
      "string.gsub('abc', '(b)', function(c) return false end)", "string.gsub('a b', '%s', 5)",
      "string.gsub('abc', '()', '%1')", "string.gsub('', 'x*', '-')",
      "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end "
      "return table.concat(t, ',') end)()",
      "(function() local n = 0 for w in string.gmatch('one two  three', '%a*') do n = n + 1 end return n end)()",
      "(function() local t = {} for w in ('^a^b'):gmatch('^.') do t[#t + 1] = w end return table.concat(t) end)()",
      // Errors (their texts are compared without the location).
      "string.find('a', '%')", "string.find('a', '[a')", "string.match('a', '%f')", "string.match('a', '%b')",
      "string.match('a', '(a')", "string.match('a', 'a)')", "string.match('a', '%1')", "string.gsub('a', 'a', '%2')",
      "string.gsub('a', 'a', true)", "string.gsub('a', 'a', {a = {}})", "string.match(('a'):rep(300), ('(a'):rep(40))",
      "string.match(('a'):rep(300), ('a?'):rep(300))",
  };
  // Every result as text, an error as its message without the location.
  auto program = [](const std::string& call) {
    // pack records the count with select, because results may be nil and the length operator is
    // not reliable on a table with holes. r[1] is pcall's flag, so the results start at 2. The
    // location is cut from an error since the two chunks have different names.
    return "local function pack(...) return select('#', ...), {...} end "
           "local n, r = pack(pcall(function() return " + call + " end)) local t = {} "
           "if not r[1] then t[1] = 'error: ' .. tostring(r[2]):gsub('^[^:]*:%d+: ', '') "
           "else for i = 2, n do t[#t + 1] = tostring(r[i]) end end RESULT = table.concat(t, '|')";
  };
  lua_State* own = luaL_newstate();
  luaL_openlibs(own);
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    ASSERT_EQ(luaL_dostring(own, (program(call) + " return RESULT").c_str()), 0) << lua_tostring(own, -1);
    size_t length = 0;
    const char* result = lua_tolstring(own, -1, &length);
    // The length is passed because a result can hold a zero byte, as with '%z', and the copy is
    // made before settop pops the string that the pointer belongs to.
    std::string expected(result, length);
    lua_settop(own, 0);
    // print writes a line feed as CR LF, so a row whose result holds a bare line feed would differ
    // here for that reason alone.
    EXPECT_EQ(Expand("<lua>" + program(call) + " print(RESULT)</lua>"), expected);
  }
  lua_close(own);
}

TEST_F(LuaMacros, PatternWorkCountsAsInstructions) {
  LuaEnvironment::Bounds defaults;
  defaults.seconds = 3600;  // the instruction bound, not the deadline, is under test
  env.SetBounds(defaults);
  // The heavy work happens inside library calls, where the Lua code itself executes few
  // instructions. Two rows in numbers, against a bound of 10,000,000: the gsub loop makes 100 *
  // 1,048,576 matches, and the long replacement expands 10,000 * 2,000 = 20,000,000 captures. The
  // backtracking rows search for a 'b' that the subject lacks, so the matcher tries one way after
  // another to split the run of 'a'.
  struct Case {
    const char* what;
    const char* block;
  } cases[] = {
      {"backtracking find", "string.find(('a'):rep(4000), ('a*'):rep(4) .. 'b')"},
      {"backtracking match", "local s = ('a'):rep(4000) s:match(('a-'):rep(4) .. 'b')"},
      {"the same, caught and tried again", "while true do pcall(string.find, ('a'):rep(4000), ('a*'):rep(4) .. 'b') end"},
      {"a gsub loop", "local s = ('x'):rep(1024 * 1024) for i = 1, 100 do s:gsub('.', 'y') end"},
      {"a long replacement", "local s = ('x'):rep(10000) s:gsub('x', ('%0'):rep(2000))"},
      {"gmatch", "for a in ('a'):rep(4000):gmatch(('a*'):rep(4) .. 'b') do end"},
      {"sorting without a comparison", "local t = {} for i = 1, 1e6 do t[i] = (i * 7919) % 1e6 end table.sort(t)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t mark = LogMark();
    EXPECT_EQ(Expand(std::string("<lua>") + c.block + "</lua><lua>print('after')</lua>"), "after");
    std::string log = LogSince(mark);
    EXPECT_NE(log.find("instruction limit"), std::string::npos) << log;
    EXPECT_LE(env.GetUsage().instructions, defaults.instructions + 2000);
  }
}

TEST_F(LuaMacros, AnUpdatePastItsDeadlineStopsAndExpandsToNothing) {
  LuaEnvironment::Bounds quick;
  // Short enough that the 150 calls cannot finish in time, each of them working through 2^24 =
  // 16,777,216 characters.
  quick.seconds = 0.05;
  env.SetBounds(quick);
  // 150 calls of some milliseconds each in fewer instructions than the count hook waits for.
  struct Case {
    const char* what;
    const char* block;
  } cases[] = {
      {"long library calls", "local s = ('x'):rep(2 ^ 24) for i = 1, 150 do local t = s:upper() end print('done')"},
      {"caught ones", "local s = ('x'):rep(2 ^ 24) for i = 1, 150 do pcall(string.upper, s) end print('done')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t mark = LogMark();
    // The block after the stopped one does not run; a part of the text would be some other effect.
    EXPECT_EQ(Expand(std::string("a<lua>") + c.block + "</lua>b<lua>print('after')</lua>"), "");
    std::string log = LogSince(mark);
    EXPECT_NE(log.find("Error message: effect macro time limit reached"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: effect macros stopped after 0.05 s; the effect text is empty"), std::string::npos);
  }
  // A meta effect whose macros time out loads as an empty text does: no technique.
  std::string text = "<Effect><Name>Slow</Name><Technique><Name>T</Name><lua>"
                     "local s = ('x'):rep(2 ^ 24) while true do s:upper() end</lua><Pass/></Technique></Effect>";
  Effect e;
  e.GetMetaText().SetEnvironment(&env);
  ASSERT_TRUE(e.SetMetaText(text.data(), text.size()));
  MakeMetaEffectWithoutStaticVariables(&e, nullptr);
  EXPECT_TRUE(e.GetMetaText().TimedOut());
  EXPECT_EQ(e.GetNumTechniques(), 0);
  // The next update has its own time.
  env.SetBounds(LuaEnvironment::Bounds());
  EXPECT_EQ(Expand("<lua>print('again')</lua>"), "again");
}

TEST_F(LuaMacros, PrintedTextIsBounded) {
  LuaEnvironment::Bounds small;
  small.text = 1000;
  env.SetBounds(small);
  size_t mark = LogMark();
  std::string out = Expand("<lua>for i = 1, 100 do print(string.rep('y', 30)) end</lua>");
  // 33 prints of 30 characters make 990; the 34th would make 1020, over the bound of 1000.
  EXPECT_EQ(out, std::string(990, 'y'));  // the print that would pass the bound fails; what came before stays
  EXPECT_NE(LogSince(mark).find("text limit"), std::string::npos);
}

TEST_F(LuaMacros, AStateThatCannotBeMadeExpandsBlocksToNothing) {
  LuaEnvironment::Bounds none;
  none.memory = 64;
  env.SetBounds(none);
  size_t mark = LogMark();
  // Unlike a timeout, this keeps the plain text around the block and drops only the block.
  EXPECT_EQ(Expand("a<lua>print('x')</lua>b"), "ab");
  EXPECT_NE(LogSince(mark).find("Error: can't create the Lua state of the effect macros"), std::string::npos);
  EXPECT_EQ(env.GetState(), nullptr);
  env.SetBounds(LuaEnvironment::Bounds());
  EXPECT_EQ(Expand("a<lua>print('x')</lua>b"), "axb");  // the next update tries again
}

TEST_F(LuaMacros, LongBlocksAndLinesAreSplitByPlainSearch) {
  std::string code(4 << 20, ' ');
  EXPECT_EQ(Expand("<lua>" + code + "print('end')</lua>" + std::string(1 << 20, 'z')).size(), 3 + (1u << 20));
  // A meta text's one-line Name on a very long line, after many lines that open a Name and break.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "<Name>broken\n";
  // The empty block is what makes this a meta text, so that SetMetaText accepts it. The name must
  // come from this line: the thousand before it open a Name without closing it on the same line.
  text += "<Name>" + std::string(1 << 20, 'n') + "</Name><lua></lua>";
  Effect e;
  EXPECT_TRUE(e.SetMetaText(text.data(), text.size()));
  EXPECT_EQ(e.GetName().size(), 1u << 20);
}

// ---- Meta effects -----------------------------------------------------------

TEST_F(LuaMacros, MetaEffects) {
  Effect plain;
  plain.SetName("Plain");
  const char kPlain[] = "<Effect><Name>P</Name></Effect>";
  // A text without a macro block is refused and leaves the effect as it was, name included. The
  // size leaves out the terminating zero.
  EXPECT_FALSE(plain.SetMetaText(kPlain, sizeof kPlain - 1));
  EXPECT_FALSE(plain.IsMeta());
  EXPECT_EQ(plain.GetName(), "Plain");

  // This text reads differently before and after compiling: the block inside the first Name prints
  // a number, the second Name replaces the first, and the loop prints one Pass per light.
  std::string text =
      "<Effect><Name>Meta<lua>print(Variable.Lights)</lua></Name>\n<Name>Lit</Name>\n"
      "<Condition><Texture>Diffuse</Texture></Condition>\n<Condition><Texture>Bump</Texture></Condition>\n"
      "<Technique><Name>T</Name><lua>for i = 1, Variable.Lights do print('<Pass/>') end</lua></Technique>"
      "</Effect>";
  Effect e;
  e.GetMetaText().SetEnvironment(&env);
  size_t mark = LogMark();
  EXPECT_TRUE(e.SetMetaText(text.data(), text.size()));
  EXPECT_TRUE(e.IsMeta());
  EXPECT_FALSE(e.IsCompiled());
  EXPECT_EQ(e.GetName(), "Meta");  // the first Name element on one line, read as XML without running Lua
  ASSERT_EQ(e.conditionTextures.size(), 1u);
  EXPECT_EQ(e.conditionTextures[0].name, "Diffuse");
  EXPECT_NE(LogSince(mark).find("Error: second Condition block in meta effect \n"), std::string::npos);

  int lights = 3;
  std::map<std::string, const int*> variables = {{"Lights", &lights}};
  MakeMetaEffectWithoutStaticVariables(&e, &variables);
  EXPECT_TRUE(e.IsCompiled());
  EXPECT_EQ(e.GetName(), "Lit");  // the compiled text's last Name
  ASSERT_EQ(e.GetNumTechniques(), 1);
  EXPECT_EQ(e.GetTechnique(0).GetNumPasses(), 3);

  // Without variables: reported, compiled with 0 for each.
  Effect f;
  f.GetMetaText().SetEnvironment(&env);
  f.SetMetaText(text.data(), text.size());
  mark = LogMark();
  MakeMetaEffectWithoutStaticVariables(&f, nullptr);
  EXPECT_NE(LogSince(mark).find("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"),
            std::string::npos);
  // Lights reads as 0, so the loop from 1 to 0 never runs and prints no Pass.
  EXPECT_EQ(f.GetTechnique(0).GetNumPasses(), 0);
  // Null and an effect that is not meta are both accepted and left alone.
  MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
  MakeMetaEffectWithoutStaticVariables(&plain, nullptr);
  EXPECT_FALSE(plain.IsCompiled());

  // A Condition over several lines is only known once compiled; loader messages are logged.
  std::string multi =
      "<Effect><Name>Multi</Name><Condition>\n<Texture>Bump</Texture>\n</Condition>"
      "<Technique><lua>print('<Pass><RenderState State=\"Nope\" Value=\"1\"/></Pass>')</lua></Technique></Effect>";
  Effect g;
  g.GetMetaText().SetEnvironment(&env);
  g.SetMetaText(multi.data(), multi.size());
  EXPECT_EQ(g.GetName(), "Multi");
  // The reading done in SetMetaText does not see this Condition, because its tags are on different
  // lines.
  EXPECT_TRUE(g.conditionTextures.empty());
  mark = LogMark();
  MakeMetaEffectWithoutStaticVariables(&g, nullptr);
  ASSERT_EQ(g.conditionTextures.size(), 1u);
  EXPECT_EQ(g.conditionTextures[0].name, "Bump");
  std::string log = LogSince(mark);
  EXPECT_NE(log.find("Messages on load meta effect Multi:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: Find: Nope; expected: "), std::string::npos) << log;

  mark = LogMark();
  g.ReadMetaBlock("Description");  // not in the text: nothing found, nothing said
  g.ReadMetaBlock("Name");
  EXPECT_EQ(LogSince(mark).find("unknown block name"), std::string::npos);
  std::string oneLine = "<lua></lua><Other>x</Other>";
  Effect h;
  h.SetMetaText(oneLine.data(), oneLine.size());
  mark = LogMark();
  // This block is found on its line but its name is not one the reader handles, so it is reported,
  // unlike the absent Description above.
  h.ReadMetaBlock("Other");
  EXPECT_NE(LogSince(mark).find("Error: unknown block name 'Other' in meta effect \n"), std::string::npos);
}

}  // namespace
