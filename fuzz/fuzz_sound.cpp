// Sound files through the player's readers: RIFF WAVE (MMIO) and Ogg Vorbis
// (vorbisfile), opened as a file as the player opens one without a resource,
// and decoded up to 4 MiB of samples.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Sound/SoundRead.h"
#include "Utils/Log.h"

namespace {
std::string g_Path;

void Decode(CSoundRead& reader) {
  if (FAILED(reader.Open(0, g_Path.c_str()))) return;
  WAVEFORMATEX format{};
  reader.GetFormat(&format);
  reader.GetSize();
  std::vector<BYTE> buffer(65536);
  for (int pass = 0; pass < 2; ++pass) {
    size_t total = 0;
    unsigned got = 0;
    while (total < (4u << 20) && SUCCEEDED(reader.Read((unsigned)buffer.size(), buffer.data(), &got)) && got > 0)
      total += got;
    if (FAILED(reader.Reset())) break;
  }
  reader.Close();
}
}  // namespace

// libvorbisfile 1.3.7 loses one serial-number list (8 bytes) when a chained
// file's later link has a broken header (_bisect_forward_serialno returns
// without freeing it); regressions/chained-bad-link.ogg shows it. Not ours to
// mend; the tests still check the reader's own frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Log.SetLineLimit(0);
  char folder[] = "/tmp/fuzz_sound.XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_Path = std::string(folder) + "/input";
  static std::string made = folder;
  std::atexit([] { std::filesystem::remove_all(made); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_Path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  bool riff = size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
  bool ogg = size >= 4 && data[0] == 'O' && data[1] == 'g' && data[2] == 'g' && data[3] == 'S';
  if (riff || !ogg) {
    CWaveSoundRead wave;
    Decode(wave);
  }
  if (ogg || !riff) {
    COggSoundRead vorbis;
    Decode(vorbis);
  }
  return 0;
}
