// Compiler intrinsics of the Windows compiler.

#include <intrin.h>

#include <cpuid.h>
// cpuid.h has a macro of that name; ours is the Windows function.
#undef __cpuid

void __cpuid(int info[4], int leaf) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(static_cast<unsigned>(leaf), &a, &b, &c, &d)) a = b = c = d = 0;
  info[0] = (int)a;
  info[1] = (int)b;
  info[2] = (int)c;
  info[3] = (int)d;
}
