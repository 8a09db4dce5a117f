// The language table: the input as a Languages.xml file, loaded, then every
// language and text block selected and a key translated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Utils/Localization.h"
#include "Utils/Log.h"

static std::string g_File;

// The log keeps its text in memory; hold it back so that long runs stay small.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Log.SetLineLimit(0);
  const char* tmp = std::getenv("TMPDIR");
  g_File = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm_fuzz_languages_" + std::to_string(std::rand()) + ".xml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_File.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Localization table(g_File, 0);
  for (const char* tag : {"en", "de", "fr", "ru"}) {
    table.SetLanguage(tag);
    std::string out;
    table.TryTranslate("OK", &out);
    table.TryTranslate("Loading... %.1i%%", &out);
  }
  std::remove(g_File.c_str());
  return 0;
}
