// shell32 declarations live in win32/shell.h.
#pragma once
#include "windows.h"
