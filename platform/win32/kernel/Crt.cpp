// The Windows C runtime's random generator, replacing the C library's for the
// whole program: the same sequence for the same seed, 0..32767.
#include "Internal.h"

namespace {
thread_local unsigned int t_seed = 1;  // one seed per thread, as documented
}

extern "C" void srand(unsigned int seed) noexcept { t_seed = seed; }

extern "C" int rand() noexcept {
  t_seed = t_seed * 214013u + 2531011u;
  return static_cast<int>((t_seed >> 16) & 0x7fff);
}
