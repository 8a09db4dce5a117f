// Index:
//   ---- Process-wide state ----
//   ---- Confinement and bounds ----
//   ---- LuaEnvironment ----
//   ---- Lua functions ----
//   ---- CLuaMetaText ----
#include "Effects/LuaMetaText.h"

#include <lua.hpp>
#include <luajit.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Effects/LuaPatterns.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"

// ---- Process-wide state -------------------------------------------------------

Storage::IStorage* g_LuaStorage = nullptr;
std::vector<std::string> g_LuaRequirePatterns;
std::set<std::string> g_LuaLoadedFiles;
std::string g_LuaPrintBuffer;
std::string g_LuaScriptName;
int g_LuaBlockIndex = 0;
const std::map<std::string, const int*>* g_LuaVariables = nullptr;
std::set<std::string> g_LuaMissingVariables;

void SetLuaStorage(Storage::IStorage* storage) { g_LuaStorage = storage; }
void AddLuaRequirePattern(const std::string& pattern) { g_LuaRequirePatterns.push_back(pattern); }
void ClearLuaLoadedFiles() { g_LuaLoadedFiles.clear(); }
void SetLuaVariables(const std::map<std::string, const int*>* variables) { g_LuaVariables = variables; }
const std::set<std::string>& GetLuaMissingVariables() { return g_LuaMissingVariables; }

// ---- Confinement and bounds -----------------------------------------------------

namespace {

// Instructions between two looks of the count hook: a bound is overshot by at most this.
constexpr int kHookStep = 1000;

// The allocator keeps the state inside its memory bound; a refused
// allocation is the Lua error "not enough memory".
void* LuaAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* usage = static_cast<LuaEnvironment::Usage*>(ud);
  size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    usage->memory -= old;
    return nullptr;
  }
  if (nsize > old && usage->memory - old + nsize > usage->bounds->memory) return nullptr;
  void* p = std::realloc(ptr, nsize);
  if (!p) return nullptr;
  usage->memory = usage->memory - old + nsize;
  return p;
}

// The usage of a state made by LuaEnvironment; null for any other state.
LuaEnvironment::Usage* UsageOf(lua_State* L) {
  void* ud = nullptr;
  if (lua_getallocf(L, &ud) != LuaAlloc) return nullptr;
  return static_cast<LuaEnvironment::Usage*>(ud);
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CountHook(lua_State* L, lua_Debug*);

// Raises the error of the instruction bound or the deadline once passed.
void CheckBounds(lua_State* L, LuaEnvironment::Usage* usage) {
  bool late = usage->timeExhausted || SteadySeconds() >= usage->deadline;
  if (usage->instructions <= usage->bounds->instructions && !late) return;
  // From now on every instruction of this block fails, so a pcall loop cannot outlast the bound.
  usage->instructionsExhausted = true;
  lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
  if (late) {
    usage->timeExhausted = true;
    luaL_error(L, "effect macro time limit reached");
  }
  luaL_error(L, "effect macro instruction limit reached");
}

void CountHook(lua_State* L, lua_Debug*) {
  LuaEnvironment::Usage* usage = UsageOf(L);
  if (!usage) return;
  usage->instructions += usage->instructionsExhausted ? 1 : kHookStep;
  CheckBounds(L, usage);
}

// table.sort with a Lua "less than" when it is given none, so that every
// comparison runs instructions the hook counts. Upvalues: the library's
// sort, the Lua comparison.
int CountedSort(lua_State* L) {
  if (lua_isnoneornil(L, 2)) {
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 0);
  return 0;
}

// string.rep that refuses a result beyond the memory bound before building it.
int BoundedRep(lua_State* L) {
  size_t length = 0, separator = 0;
  luaL_checklstring(L, 1, &length);
  lua_Number n = luaL_checknumber(L, 2);
  if (!lua_isnoneornil(L, 3)) luaL_checklstring(L, 3, &separator);
  if (!(n >= 1) || (length == 0 && separator == 0)) {
    lua_pushliteral(L, "");
    return 1;
  }
  double total = (double)length * n + (double)separator * (n - 1);
  LuaEnvironment::Usage* usage = UsageOf(L);
  double room = usage ? (double)usage->bounds->memory - (double)usage->memory : 0;
  if (total > room) return luaL_error(L, "string.rep result too large");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// The process locale never changes: a query answers "C", a request nil.
int FixedSetLocale(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushliteral(L, "C");
    return 1;
  }
  luaL_checkstring(L, 1);
  lua_pushnil(L);
  return 1;
}

// load/loadstring for source text only: precompiled chunks are refused
// (LuaJIT does not verify bytecode).
int LoadResult(lua_State* L, int status) {
  if (status == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int TextLoadString(lua_State* L) {
  size_t length = 0;
  const char* s = luaL_checklstring(L, 1, &length);
  const char* name = luaL_optstring(L, 2, s);
  return LoadResult(L, luaL_loadbufferx(L, s, length, name, "t"));
}

int TextLoad(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    size_t length = 0;
    const char* s = lua_tolstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, s);
    return LoadResult(L, luaL_loadbufferx(L, s, length, name, "t"));
  }
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char* name = luaL_optstring(L, 2, "=(load)");
  // Gather the pieces first; the reader function is Lua code.
  int pieces = 0;
  for (;;) {
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) == 0)) {
      lua_pop(L, 1);
      break;
    }
    if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "reader function must return a string");
    ++pieces;
    luaL_checkstack(L, 2, "too many pieces");
  }
  lua_concat(L, pieces);
  if (pieces == 0) lua_pushliteral(L, "");
  size_t length = 0;
  const char* s = lua_tolstring(L, -1, &length);
  return LoadResult(L, luaL_loadbufferx(L, s, length, name, "t"));
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// Run under lua_cpcall: a failed allocation here must not reach the panic handler.
int OpenConfined(lua_State* L) {
  OpenLibrary(L, luaopen_base, "");
  OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
  OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
  OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);

  // Base: no file access; load and loadstring take text only.
  for (const char* name : {"dofile", "loadfile"}) {
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
  }
  lua_pushcfunction(L, TextLoad);
  lua_setfield(L, LUA_GLOBALSINDEX, "load");
  lua_pushcfunction(L, TextLoadString);
  lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");

  // os: time and date only.
  lua_getfield(L, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
  for (const char* name : {"execute", "exit", "getenv", "remove", "rename", "tmpname"}) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  lua_pushcfunction(L, FixedSetLocale);
  lua_setfield(L, -2, "setlocale");
  lua_pop(L, 1);

  lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
  lua_getfield(L, -1, "rep");
  lua_pushcclosure(L, BoundedRep, 1);
  lua_setfield(L, -2, "rep");
  InstallBoundedPatterns(L);
  lua_pop(L, 1);

  static const char kLess[] = "return function(a, b) return a < b end";
  lua_getfield(L, LUA_GLOBALSINDEX, LUA_TABLIBNAME);
  lua_getfield(L, -1, "sort");
  if (luaL_loadbufferx(L, kLess, sizeof kLess - 1, "=sort", "t") != 0) lua_error(L);
  lua_call(L, 0, 1);
  lua_pushcclosure(L, CountedSort, 2);
  lua_setfield(L, -2, "sort");
  lua_pop(L, 1);
  return 0;
}

struct GlobalFunction {
  lua_CFunction function;
  const char* name;
};

int SetGlobalFunction(lua_State* L) {
  auto* g = static_cast<GlobalFunction*>(lua_touserdata(L, 1));
  lua_pushcclosure(L, g->function, 0);
  lua_setfield(L, LUA_GLOBALSINDEX, g->name);
  return 0;
}

int InstallVariableTable(lua_State* L) {
  const char* tableName = static_cast<const char*>(lua_touserdata(L, 1));
  lua_newtable(L);
  lua_pushcfunction(L, LuaVariableIndex);
  lua_setfield(L, LUA_GLOBALSINDEX, "__variable_index");
  lua_newtable(L);
  lua_pushcfunction(L, LuaVariableIndex);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_GLOBALSINDEX, tableName);
  return 0;
}

int CollectGarbage(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

}  // namespace

// ---- LuaEnvironment ---------------------------------------------------------

// Ends an update at its deadline also while it spends its time inside one
// library call or instruction: it makes the count hook run at the next
// instruction. lua_sethook may be called from outside the running code (as
// LuaJIT's own interpreter does from its signal handler); the mutex keeps the
// state alive meanwhile.
struct LuaEnvironment::Watchdog {
  std::mutex mutex;
  std::condition_variable wake;
  lua_State* armed = nullptr;
  std::chrono::steady_clock::time_point deadline;
  unsigned long long arming = 0;
  bool quit = false;
  std::thread thread{[this] { Run(); }};  // last: starts once the rest is set

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_all();
    thread.join();
  }
  void Arm(lua_State* L, double seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    armed = L;
    deadline = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
    ++arming;
    wake.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex);
    armed = nullptr;
    ++arming;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit) {
      if (!armed) {
        wake.wait(lock);
        continue;
      }
      unsigned long long mine = arming;
      if (wake.wait_until(lock, deadline, [&] { return quit || arming != mine; })) continue;
      lua_sethook(armed, CountHook, LUA_MASKCOUNT, 1);
      armed = nullptr;
    }
  }
};

LuaEnvironment::LuaEnvironment() { Open(); }

LuaEnvironment::~LuaEnvironment() { Close(); }

void LuaEnvironment::Open() {
  usage = Usage{};
  usage.bounds = &bounds;
  state = lua_newstate(LuaAlloc, &usage);
  if (state && lua_cpcall(state, OpenConfined, nullptr) != 0) {
    lua_close(state);
    state = nullptr;
  }
  if (!state) {
    LogPrintf(g_Log, "Error: can't create the Lua state of the effect macros; their blocks expand to nothing\n");
    return;
  }
  // The count hook only runs in the interpreter.
  luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  lua_sethook(state, CountHook, LUA_MASKCOUNT, kHookStep);
}

void LuaEnvironment::Close() {
  StopClock();
  if (state) lua_close(state);
  state = nullptr;
}

void LuaEnvironment::CreateVariableTable() {
  if (tableName.empty() || !state) return;
  lua_cpcall(state, InstallVariableTable, const_cast<char*>(tableName.c_str()));
}

void LuaEnvironment::SetTableName(const std::string& name) {
  tableName = name;
  CreateVariableTable();
}

void LuaEnvironment::RegisterFunction(lua_CFunction function, const std::string& name) {
  functions.emplace_back(function, name);
  if (!state) return;
  GlobalFunction g{function, functions.back().second.c_str()};
  lua_cpcall(state, SetGlobalFunction, &g);
}

void LuaEnvironment::RegisterAllFunctions() {
  if (!state) return;
  for (const auto& [function, name] : functions) {
    GlobalFunction g{function, name.c_str()};
    lua_cpcall(state, SetGlobalFunction, &g);
  }
}

void LuaEnvironment::Reset() {
  Close();
  Open();
  CreateVariableTable();
  RegisterAllFunctions();
}

void LuaEnvironment::BeginBlock(bool afterFailure) {
  if (!state) return;
  if (afterFailure) lua_cpcall(state, CollectGarbage, nullptr);
  lua_sethook(state, CountHook, LUA_MASKCOUNT, kHookStep);
}

void LuaEnvironment::StartClock() {
  usage.deadline = SteadySeconds() + bounds.seconds;
  usage.timeExhausted = false;
  if (!state) return;
  if (!watchdog) watchdog = std::make_unique<Watchdog>();
  watchdog->Arm(state, usage.deadline);
}

void LuaEnvironment::StopClock() {
  if (watchdog) watchdog->Disarm();
  usage.deadline = std::numeric_limits<double>::infinity();
}

void ChargeLuaWork(lua_State* L, long long steps) {
  LuaEnvironment::Usage* usage = UsageOf(L);
  if (!usage) return;
  usage->instructions += steps;
  CheckBounds(L, usage);
}

// ---- Lua functions ----------------------------------------------------------

int LuaPrint(lua_State* L) {
  int n = lua_gettop(L);
  LuaEnvironment::Usage* usage = UsageOf(L);
  for (int i = 1; i <= n; ++i) {
    if (!lua_isstring(L, i)) return luaL_error(L, "incorrect argument");
    size_t length = 0;
    const char* s = lua_tolstring(L, i, &length);
    if (usage) {
      // Counted as expanded: every line feed may get a carriage return.
      size_t expanded = length + (size_t)std::count(s, s + length, '\n');
      if (usage->text + expanded > usage->bounds->text) return luaL_error(L, "effect macro text limit reached");
      usage->text += expanded;
    }
    g_LuaPrintBuffer.append(s, length);
  }
  return 0;
}

int LuaPrintToLog(lua_State* L) {
  int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    if (!lua_isstring(L, i)) return luaL_error(L, "incorrect argument");
    LogPrintf(g_Log, "%s(%i) ", g_LuaScriptName.c_str(), g_LuaBlockIndex);
    LogPrintf(g_Log, "- %s \n", lua_tostring(L, i));
  }
  return 0;
}

namespace {

// Longer paths name no file; the storage's expression compiler recurses per
// character and would overflow the stack on them.
constexpr size_t kMaxModulePath = MAX_PATH;

// Runs every module file that `path` names in the Lua storage.
void RunModuleFiles(lua_State* L, const std::string& path) {
  if (!g_LuaStorage || path.size() > kMaxModulePath) return;
  std::vector<std::string> files;
  g_LuaStorage->FindFiles(path, &files);
  for (const std::string& fileName : files) {
    Storage::IStorageFile* file = g_LuaStorage->OpenFile(fileName);
    if (!file) continue;
    DWORD size = file->GetSize();
    const char* data = static_cast<const char*>(file->GetData(size));
    std::string content = data ? std::string(data, size) : std::string();
    file->ReleaseData();
    g_LuaStorage->CloseFile(file);
    int top = lua_gettop(L);
    int status = luaL_loadbufferx(L, content.c_str(), std::strlen(content.c_str()), content.c_str(), "t");
    if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0) LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
    lua_settop(L, top);
  }
}

}  // namespace

int LoadLuaLibraries(lua_State* L) {
  int n = lua_gettop(L);
  bool bad = false;
  for (int i = 1; i <= n && !bad; ++i) {
    if (!lua_isstring(L, i)) {
      bad = true;
      break;
    }
    std::string name = lua_tostring(L, i);
    for (const std::string& pattern : g_LuaRequirePatterns) {
      std::string path;
      for (char c : pattern) {
        if (c == '?')
          path += name;
        else
          path += c;
      }
      if (!g_LuaLoadedFiles.insert(path).second) continue;
      RunModuleFiles(L, path);
    }
  }
  // Raised with no C++ object alive in this frame.
  if (bad) return luaL_error(L, "incorrect argument");
  return 0;
}

int LuaVariableIndex(lua_State* L) {
  if (!lua_isstring(L, 2)) {
    lua_pushvalue(L, 2);
    return 1;
  }
  std::string key = lua_tostring(L, 2);
  if (g_LuaVariables) {
    auto it = g_LuaVariables->find(key);
    if (it != g_LuaVariables->end()) {
      lua_pushnumber(L, it->second ? (lua_Number)*it->second : 0);
      return 1;
    }
  }
  g_LuaMissingVariables.insert(key);
  lua_pushnumber(L, 0);
  return 1;
}

// ---- CLuaMetaText -----------------------------------------------------------

CLuaMetaText::CLuaMetaText() : openTag("<lua>"), closeTag("</lua>") {}

void CLuaMetaText::SetTags(const std::string& open, const std::string& close) {
  openTag = open;
  closeTag = close;
  upToDate = false;
}

void CLuaMetaText::SetText(const char* text, size_t length) {
  if (text && length)
    source.assign(text, length);
  else
    source.clear();
  upToDate = false;
}

void CLuaMetaText::Split() {
  textPieces.clear();
  blocks.clear();
  order.clear();
  auto addPiece = [&](size_t from, size_t to) {
    if (to <= from) return;
    textPieces.push_back(source.substr(from, to - from));
    order.push_back({false, textPieces.size() - 1});
  };
  // Plain text search: an expression engine that recurses per character
  // overflows the stack on a long block.
  size_t position = 0;
  if (!openTag.empty() && !closeTag.empty()) {
    for (;;) {
      size_t open = source.find(openTag, position);
      if (open == std::string::npos) break;
      size_t body = open + openTag.size();
      size_t close = source.find(closeTag, body);
      if (close == std::string::npos) break;
      addPiece(position, open);
      blocks.push_back({source.substr(body, close - body), std::string()});
      order.push_back({true, blocks.size() - 1});
      position = close + closeTag.size();
    }
  }
  addPiece(position, source.size());
}

namespace {

std::string WithCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

const std::set<std::string>& CLuaMetaText::Update(const std::map<std::string, const int*>& variables) {
  if (!blocks.empty() && environment) {
    environment->Reset();
    environment->StartClock();
  }
  timedOut = false;
  g_LuaLoadedFiles.clear();
  g_LuaVariables = &variables;
  g_LuaMissingVariables.clear();

  lua_State* L = environment ? environment->GetState() : nullptr;
  bool failed = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    g_LuaPrintBuffer.clear();
    g_LuaBlockIndex = (int)i;
    if (L && environment->GetUsage().timeExhausted) {
      timedOut = true;  // the remaining blocks do not run
      blocks[i].output.clear();
      continue;
    }
    if (L) {
      environment->BeginBlock(failed);
      const std::string& code = blocks[i].code;
      int top = lua_gettop(L);
      // As luaL_loadstring, but source text only.
      int status = luaL_loadbufferx(L, code.c_str(), std::strlen(code.c_str()), code.c_str(), "t");
      if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
      failed = status != 0;
      if (failed) {
        const char* message = lua_tostring(L, -1);
        LogPrintf(g_Log, "Error CLuaMetaText::Update in block:\n");
        g_Log.Write(code.c_str());
        LogPrintf(g_Log, "\n");
        LogPrintf(g_Log, "Error message: %s\n", message ? message : "(error object is not a string)");
      }
      lua_settop(L, top);
    }
    blocks[i].output = WithCarriageReturns(g_LuaPrintBuffer);
  }
  g_LuaPrintBuffer.clear();
  if (L) {
    timedOut = timedOut || environment->GetUsage().timeExhausted;
    environment->StopClock();
  }

  result.clear();
  if (timedOut) {
    // Half a text would load as some other effect.
    LogPrintf(g_Log, "Error: effect macros stopped after %g s; the effect text is empty\n",
              environment->GetBounds().seconds);
  } else {
    for (const LuaMetaTextPiece& piece : order)
      result += piece.isBlock ? blocks[piece.index].output : textPieces[piece.index];
  }
  upToDate = true;
  return g_LuaMissingVariables;
}

void CLuaMetaText::ClearResult() {
  result.clear();
  upToDate = false;
}
