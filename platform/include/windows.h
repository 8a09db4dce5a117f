// The Windows API as far as this program uses it, on Linux.
#pragma once

#include "win32/wintypes.h"
#include "win32/winerror.h"
#include "crt_compat.h"
#include "win32/kernel.h"
#include "win32/registry.h"
#include "win32/shell.h"
#include "win32/user.h"
#include "win32/menu.h"
#include "win32/dialogs.h"
#include "win32/gdi.h"
