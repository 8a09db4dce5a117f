// The settings program's modes, dispatched from its whole command line.
#pragma once

#include <string>

// CoInitializeEx and CoInitializeSecurity; their results do not matter.
void InitComSecurity();
// Runs the mode the command line asks for; 0 in every case.
int SaverMain(const std::string& commandLine);
