// Volume in percent against DirectSound attenuation in hundredths of a
// decibel, shared by sound objects, streams and DirectShow playback.
#pragma once
#include <windows.h>

LONG PercentToDSVolume(int percent);
int DSVolumeToPercent(LONG volume);
