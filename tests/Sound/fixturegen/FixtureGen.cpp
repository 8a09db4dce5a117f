// Writes the sound files that the resource test embeds.
#include <cstdio>
#include <string>

#include "../SoundFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_fixturegen <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  using namespace soundtest;
  // The resource test repeats these numbers, such as the 20000 frames of tone.ogg and the wave's
  // 3000 samples, so change both together.
  WriteOggTone(dir, "tone.ogg", 20000, 2, 44100, 440);
  WriteOggTone(dir, "bell.ogg", 8000, 1, 22050, 880);
  WriteFile(dir + "/tone.wav", MakeWave(Tone(3000, 1, 22050, 300), 1, 22050));
  return 0;
}
