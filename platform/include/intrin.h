// Compiler intrinsics the programs use.
#pragma once

// CPUID: info receives EAX, EBX, ECX, EDX of the leaf (zeros above the
// highest leaf).
void __cpuid(int info[4], int leaf);
