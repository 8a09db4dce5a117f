/*
 * Collects facts about the machine from Windows and hands them to the statistics object as user
 * properties. Each setter asks the system, formats the answer as text and calls SetUserProperty; a
 * version or country that cannot be had is left out. Country and language share ReadText, which
 * hides the system's two-step text calls.
 */
#include "Reporting/AnalyticsProperties.h"

#include <vector>

#include "Reporting/GoogleAnalytics4.h"
#include "Utils/Helpers.h"

namespace {
typedef LONG(WINAPI* RtlGetVersionProc)(OSVERSIONINFOW*);

// A text the system answers in two steps: size first, then the text.
template <class Read>
bool ReadText(Read read, std::string* out) {
  int length = read(nullptr, 0);
  if (length <= 0) return false;
  std::vector<char> text(static_cast<size_t>(length), 0);
  if (read(text.data(), length) <= 0) return false;
  *out = text.data();
  return true;
}
}  // namespace

void SetOsVersionProperty(GoogleAnalytics4& ga) {
  HMODULE ntdll = LoadLibraryA("ntdll.dll");
  if (!ntdll) return;
  // Asked for by name because GetVersionEx can report an older Windows, depending on the program's
  // manifest.
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (rtlGetVersion) {
    // The size field names the extended record, so the record must be one.
    OSVERSIONINFOEXW os{};
    os.dwOSVersionInfoSize = sizeof os;
    rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&os));
    ga.SetUserProperty("os_version", Format("%i.%i.%i", static_cast<int>(os.dwMajorVersion),
                                            static_cast<int>(os.dwMinorVersion), static_cast<int>(os.dwBuildNumber)));
  }
  FreeLibrary(ntdll);
}

void SetScreenSizeProperties(GoogleAnalytics4& ga, const std::vector<RECT>& screens) {
  for (size_t i = 0; i < screens.size(); ++i) {
    const RECT& r = screens[i];
    const std::string name = i == 0 ? std::string("screen_size") : Format("screen_size%i", static_cast<int>(i + 1));
    // Edges are desktop coordinates and may be negative: left -1280, right 0, top 0, bottom 1024
    // gives "1280x1024".
    ga.SetUserProperty(name, Format("%ix%i", static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)));
  }
}

void SetCountryProperty(GoogleAnalytics4& ga) {
  const GEOID geo = GetUserGeoID(GEOCLASS_NATION);
  std::string text;
  if (ReadText([geo](LPSTR data, int size) { return GetGeoInfoA(geo, GEO_ISO2, data, size, 0); }, &text))
    ga.SetUserProperty("country", text);
}

bool GetUiLanguageName(std::string* name) {
  const LANGID ui = GetUserDefaultUILanguage();
  // The language id widens to a locale id with the default sort order, which is why it can be
  // passed directly.
  return ui != 0x1400 &&
         ReadText([ui](LPSTR data, int size) { return GetLocaleInfoA(ui, LOCALE_SISO639LANGNAME, data, size); }, name);
}
