#include "Effects/LuaMetaText.h"

Storage::IStorage* g_LuaStorage = nullptr;
std::vector<std::string> g_LuaRequirePatterns;
std::set<std::string> g_LuaLoadedFiles;
std::string g_LuaPrintBuffer;
std::string g_LuaScriptName;
int g_LuaBlockIndex = 0;
const std::map<std::string, const int*>* g_LuaVariables = nullptr;
std::set<std::string> g_LuaMissingVariables;

LuaEnvironment::LuaEnvironment() {}
LuaEnvironment::~LuaEnvironment() {}
void LuaEnvironment::CreateVariableTable() {}
void LuaEnvironment::SetTableName(const std::string& name) { tableName = name; }
void LuaEnvironment::RegisterFunction(lua_CFunction f, const std::string& name) { functions.emplace_back(f, name); }
void LuaEnvironment::RegisterAllFunctions() {}
void LuaEnvironment::Reset() {}
void LuaEnvironment::BeginBlock(bool) {}
void LuaEnvironment::Open() {}
void LuaEnvironment::Close() {}

CLuaMetaText::CLuaMetaText() : openTag("<lua>"), closeTag("</lua>") {}
void CLuaMetaText::SetTags(const std::string& o, const std::string& c) { openTag = o, closeTag = c, upToDate = false; }
void CLuaMetaText::SetText(const char* text, size_t length) { source.assign(text, length), upToDate = false; }
void CLuaMetaText::Split() {}
const std::set<std::string>& CLuaMetaText::Update(const std::map<std::string, const int*>&) { result = source; upToDate = true; return g_LuaMissingVariables; }
void CLuaMetaText::ClearResult() { result.clear(), upToDate = false; }

void SetLuaStorage(Storage::IStorage* s) { g_LuaStorage = s; }
void AddLuaRequirePattern(const std::string& p) { g_LuaRequirePatterns.push_back(p); }
void ClearLuaLoadedFiles() { g_LuaLoadedFiles.clear(); }
void SetLuaVariables(const std::map<std::string, const int*>* v) { g_LuaVariables = v; }
const std::set<std::string>& GetLuaMissingVariables() { return g_LuaMissingVariables; }
int LuaPrint(lua_State*) { return 0; }
int LuaPrintToLog(lua_State*) { return 0; }
int LoadLuaLibraries(lua_State*) { return 0; }
int LuaVariableIndex(lua_State*) { return 0; }
