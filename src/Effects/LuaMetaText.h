// Lua text macros of effect files: a text whose "<lua>...</lua>" blocks are
// run and replaced by what they print, and the Lua environment they run in.
//
// The environment is confined: base (without dofile and loadfile; load and
// loadstring take text only), table, math, string and os (clock, date,
// difftime, time, and a setlocale that never changes the process locale);
// "require" reads modules from the storage set with SetLuaStorage only. One
// update (its blocks and the modules they require) is bounded in VM
// instructions, Lua memory and printed text; a bound hit is a Lua error of
// the running block, and the next block runs. The pattern functions count
// their matching steps as instructions (LuaPatterns.h) and table.sort
// compares through Lua. One update also has a deadline, kept by a watchdog
// thread while library calls run: past it the running block fails, the
// remaining ones do not run and the update expands to nothing.
#pragma once

#include <cstddef>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace Storage {
class IStorage;
}

// ---- LuaEnvironment ---------------------------------------------------------

class LuaEnvironment {
 public:
  // Limits of one update; the defaults are the program's.
  struct Bounds {
    long long instructions = 10000000;
    size_t memory = 64u << 20;
    size_t text = 16u << 20;
    double seconds = 2.0;
  };
  // Accounting of the current state (the Lua allocator's user data).
  struct Usage {
    const Bounds* bounds = nullptr;
    size_t memory = 0;
    long long instructions = 0;
    size_t text = 0;
    bool instructionsExhausted = false;
    double deadline = std::numeric_limits<double>::infinity();  // steady-clock seconds
    bool timeExhausted = false;
  };

  // A new confined state with the five libraries; no functions, no table name.
  LuaEnvironment();
  // Closes the state.
  ~LuaEnvironment();
  LuaEnvironment(const LuaEnvironment&) = delete;
  LuaEnvironment& operator=(const LuaEnvironment&) = delete;

  // Installs the global variable table with its "__index" lookup; nothing while the table name is empty.
  void CreateVariableTable();
  // Stores the table name, then CreateVariableTable.
  void SetTableName(const std::string& name);
  // Keeps (function, name) and sets the global `name` to the function.
  void RegisterFunction(lua_CFunction function, const std::string& name);
  // Sets every kept function as a global again, in registration order.
  void RegisterAllFunctions();
  // Closes the state and opens a fresh one with the table and functions; the usage starts at zero.
  void Reset();
  // The current state; null when it could not be created (logged).
  lua_State* GetState() const { return state; }

  // Before a block runs: the hook's step restarts, and a block after a failed one starts with collected garbage.
  void BeginBlock(bool afterFailure);
  // The update's deadline: from now for the bounds' seconds, until StopClock (or Reset).
  void StartClock();
  void StopClock();
  // Replaces the bounds (tests, fuzzing); applies from the next Reset.
  void SetBounds(const Bounds& b) { bounds = b; }
  const Bounds& GetBounds() const { return bounds; }
  const Usage& GetUsage() const { return usage; }

  lua_State* state = nullptr;
  std::vector<std::pair<lua_CFunction, std::string>> functions;
  std::string tableName;

 private:
  void Open();
  void Close();

  struct Watchdog;

  Bounds bounds;
  Usage usage;
  std::unique_ptr<Watchdog> watchdog;  // started by the first StartClock
};

// Counts `steps` of work a library function did as instructions of the
// running update; raises the Lua error of the instruction bound or of the
// deadline when one is passed. Nothing for a state LuaEnvironment did not make.
void ChargeLuaWork(lua_State* L, long long steps);

// ---- CLuaMetaText -----------------------------------------------------------

struct LuaBlock {
  std::string code;
  std::string output;
};

struct LuaMetaTextPiece {
  bool isBlock;
  size_t index;  // into textPieces or blocks
};

class CLuaMetaText {
 public:
  // Tags "<lua>" and "</lua>", no environment, not up to date.
  CLuaMetaText();

  // Sets both tags; the text is out of date afterwards.
  void SetTags(const std::string& open, const std::string& close);
  // `length` bytes of `text` become the source; out of date afterwards.
  void SetText(const char* text, size_t length);
  // Cuts the source into text pieces and blocks (plain text search for the tags).
  void Split();
  bool HasBlocks() const { return !blocks.empty(); }
  bool IsUpToDate() const { return upToDate; }
  // The last update passed its deadline (and expanded to nothing).
  bool TimedOut() const { return timedOut; }
  // Runs every block in a fresh state with `variables` behind the variable
  // table and rebuilds the result; returns the names read but missing.
  const std::set<std::string>& Update(const std::map<std::string, const int*>& variables);
  const std::string& GetSource() const { return source; }
  const std::string& GetResult() const { return result; }
  LuaEnvironment* GetEnvironment() const { return environment; }
  void SetEnvironment(LuaEnvironment* e) { environment = e; }
  // Empties the result; out of date afterwards.
  void ClearResult();
  const std::vector<LuaBlock>& GetBlocks() const { return blocks; }

  bool upToDate = false;
  bool timedOut = false;
  LuaEnvironment* environment = nullptr;  // not owned
  std::string openTag;
  std::string closeTag;
  std::string source;
  std::string result;
  std::vector<std::string> textPieces;
  std::vector<LuaBlock> blocks;
  std::list<LuaMetaTextPiece> order;
};

// ---- Process-wide state of the Lua functions ---------------------------------

extern Storage::IStorage* g_LuaStorage;
extern std::vector<std::string> g_LuaRequirePatterns;
extern std::set<std::string> g_LuaLoadedFiles;
extern std::string g_LuaPrintBuffer;
// The effect file being expanded, for "PrintToLog"; the caller sets it before an update.
extern std::string g_LuaScriptName;
extern int g_LuaBlockIndex;
extern const std::map<std::string, const int*>* g_LuaVariables;
extern std::set<std::string> g_LuaMissingVariables;

// Where "require" finds modules.
void SetLuaStorage(Storage::IStorage* storage);
// Appends a module file-name pattern ("?" stands for the required name).
void AddLuaRequirePattern(const std::string& pattern);
void ClearLuaLoadedFiles();
void SetLuaVariables(const std::map<std::string, const int*>* variables);
const std::set<std::string>& GetLuaMissingVariables();

// The C functions behind the Lua globals.
int LuaPrint(lua_State* L);            // "print": appends its strings and numbers to the print buffer
int LuaPrintToLog(lua_State* L);       // "PrintToLog": one log line per argument
int LoadLuaLibraries(lua_State* L);    // "require": runs module files of the Lua storage
int LuaVariableIndex(lua_State* L);    // "__variable_index": the variable table's lookup
