// User properties that describe the machine, the same in the player's and
// the settings program's statistics.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class GoogleAnalytics4;

// "os_version": major.minor.build from the kernel's own version call.
void SetOsVersionProperty(GoogleAnalytics4& ga);
// "screen_size", "screen_size2", ...: width x height of each screen in order.
void SetScreenSizeProperties(GoogleAnalytics4& ga, const std::vector<RECT>& screens);
// "country": the user's nation as ISO 3166 alpha-2, when the system tells it.
void SetCountryProperty(GoogleAnalytics4& ga);
// The user-interface language as ISO 639; false when the system has none.
bool GetUiLanguageName(std::string* name);
