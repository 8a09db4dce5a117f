// qmsaver's process entry.
#include <windows.h>

#include "SaverMain.h"

// The arguments go unused, as the parser needs the whole command line, program name included.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return SaverMain(GetCommandLineA()); }

int main() { return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL); }
