// The ANSI mapping of the generic text names.
#pragma once
#include "windows.h"
#include <cstring>
#include <cstdio>

#ifndef _T
// Maps the generic text names to char functions, so lengths and counts are in bytes.
#define _T(x) x
#define _TEXT(x) x
#endif
#define _tcslen strlen
#define _tcscpy strcpy
// Writes no terminator when the source fills the whole count.
#define _tcsncpy strncpy
#define _tcscat strcat
#define _tcscmp strcmp
#define _tcsicmp _stricmp
#define _tcsrchr strrchr
#define _tcschr strchr
#define _tcsstr strstr
#define _stprintf sprintf
#define _sntprintf _snprintf
#define _tfopen fopen
#define _ttoi atoi
#define _tmain main
