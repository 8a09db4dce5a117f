// Usage statistics of the settings program.
#pragma once

#include <memory>

class CSettingsDlg;
class GoogleAnalytics4;

// The settings program's client; null until the dialog has opened with statistics on.
extern std::shared_ptr<GoogleAnalytics4> g_pSettingsAnalytics;

// Creates the client, sets the machine's user properties and sends the page view.
void SetSettingsStatisticsProperties(CSettingsDlg* dialog);
