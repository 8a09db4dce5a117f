// DirectShow: the filter graph manager and its media interfaces.
#pragma once
#include "windows.h"
#include "objbase.h"
#include "strmif.h"
#include "control.h"
#include "evcode.h"
#include "uuids.h"
