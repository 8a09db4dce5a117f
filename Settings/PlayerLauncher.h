// Run mode: find the player program, start it and wait until it ends.
#pragma once

#include <string>

// The full path of the first existing candidate for the file, or "".
std::string FindPlayerFolder(const std::string& fileName);
// The path up to and including its last backslash; "" when it holds none.
std::string GetDirectoryPart(const std::string& path);
// Finds, starts and waits; failures are shown in a message box.
void RunPlayer();
