/*
 * Lets the first CoInitializeSecurity call succeed and answers every later one with
 * RPC_E_TOO_LATE.
 */
#include <ole2.h>

#include <atomic>

HRESULT WINAPI CoInitializeSecurity(PVOID, LONG, PVOID, PVOID, DWORD, DWORD, PVOID, DWORD, PVOID) {
  static std::atomic<bool> done{false};
  return done.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}
