// Class ids of DirectShow objects.
#pragma once
#include "windows.h"

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}; defined in the DirectShow library.
extern const GUID CLSID_FilterGraph;
