// qmplayer's process entry: hands the command-line text to WinMain.
#include <windows.h>

#include "Quellmoor.h"

int main() { return WinMain(GetModuleHandleA(nullptr), nullptr, QmWinMainCommandLine(), SW_SHOWNORMAL); }
