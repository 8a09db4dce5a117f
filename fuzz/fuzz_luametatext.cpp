// Lua text macros: an effect text split and expanded in the confined,
// bounded environment of the effect manager, then compiled as a meta effect.
// After a zero byte the input goes on with a module that "require('fuzz')" finds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/LuaMetaText.h"
#include "Graphics/DeviceStateManager.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "fuzz_effect_device.h"

namespace {

// Feeds one input to the Lua macro code by two routes: first a CLuaMetaText alone, split and
// updated, then an Effect that takes the same text and variables. The storage and the environment
// are made once at startup and reused for every input, so only the module text, the variables and
// the two text holders are new each time.
class ModuleStorage : public Storage::IStorage {
 public:
  std::string helpers = "function Repeat(s, n) local t = {} for i = 1, n do t[i] = s end return table.concat(t) end";
  std::string module;
  Storage::IStorageFile* OpenFile(const std::string& name) override {
    // The comparison is case-sensitive: "fuzz.lua" in lower case gets a null pointer here.
    const std::string* text = name == "FUZZ.LUA" ? &module : name == "HELPERS.LUA" ? &helpers : nullptr;
    return text ? new Storage::CMemoryFile(reinterpret_cast<const unsigned char*>(text->data()), (DWORD)text->size())
                : nullptr;
  }
  void CloseFile(Storage::IStorageFile* file) override { delete file; }
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override {
    Storage::CNamePattern p(pattern);
    bool found = false;
    for (const char* name : {"FUZZ.LUA", "HELPERS.LUA"})
      if (p.Matches(name)) {
        found = true;
        // A null list still gets the right answer in the return value.
        if (list) list->push_back(name);
      }
    return found;
  }
};

ModuleStorage* g_Modules = nullptr;
LuaEnvironment* g_Environment = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzfx::StartWithoutGl();
  g_Modules = new ModuleStorage;
  g_Environment = new LuaEnvironment;
  // Smaller bounds than the program's, so that a run reaches more inputs.
  LuaEnvironment::Bounds bounds;
  bounds.instructions = 1000000;
  // 16u << 20 is 16777216, and the text bound below is 1048576.
  bounds.memory = 16u << 20;
  bounds.text = 1u << 20;
  g_Environment->SetBounds(bounds);
  g_Environment->SetTableName("Variable");
  g_Environment->RegisterFunction(LuaPrintToLog, "PrintToLog");
  g_Environment->RegisterFunction(LoadLuaLibraries, "require");
  g_Environment->RegisterFunction(LuaPrint, "print");
  SetLuaStorage(g_Modules);
  AddLuaRequirePattern("?.lua");
  AddLuaRequirePattern("?");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* zero = std::memchr(data, 0, size);
  size_t textSize = zero ? (size_t)(static_cast<const uint8_t*>(zero) - data) : size;
  // For the five bytes "ab", zero, "cd", textSize is 2 and the module takes 5 - 2 - 1 = 2 bytes
  // from offset 3. Without a zero byte it is assigned empty, which also clears the previous
  // input's module.
  g_Modules->module.assign(text + (zero ? textSize + 1 : size), zero ? size - textSize - 1 : 0);

  int lights = 2, mix = 5;
  // The map holds pointers, so both integers must outlive the calls below; "Null" covers a name
  // without a value.
  std::map<std::string, const int*> variables = {{"NumLights", &lights}, {"Mix", &mix}, {"Null", nullptr}};
  CLuaMetaText meta;
  meta.SetEnvironment(g_Environment);
  meta.SetText(text, textSize);
  meta.Split();
  meta.Update(variables);

  Effect effect;
  effect.GetMetaText().SetEnvironment(g_Environment);
  if (effect.SetMetaText(text, textSize)) MakeMetaEffectWithoutStaticVariables(&effect, &variables);
  return 0;
}
