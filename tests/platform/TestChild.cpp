/*
 * Starts the helper program, giving out a process handle the caller must close, or waits for its
 * exit code.
 */
#include "TestChild.h"

namespace qmtest {

HANDLE StartChild(const std::string& arguments) {
  std::string line = "qm_kernel_child.exe " + arguments;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

DWORD RunChild(const std::string& arguments) {
  HANDLE h = StartChild(arguments);
  if (!h) return ~0u;
  DWORD code = ~0u;
  // After 30 s without an end the code stays ~0u, and the child is not stopped.
  if (WaitForSingleObject(h, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return code;
}

}  // namespace qmtest
