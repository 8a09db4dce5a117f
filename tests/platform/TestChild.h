// Starting the helper process that sits next to the test programs.
#pragma once
#include <windows.h>

#include <string>

namespace qmtest {

// Starts "qm_kernel_child <arguments>"; the handle of the process, or null.
HANDLE StartChild(const std::string& arguments);
// Starts it and waits for its exit code (~0u when it could not start).
DWORD RunChild(const std::string& arguments);

}  // namespace qmtest
