// urlmon's user-agent text: a browser-style text that names this platform.
#include <urlmon.h>

#include <curl/curl.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

// Builds a browser-style text from the machine name and libcurl's version and copies it out with
// its terminator; a text of 58 characters needs a *size of at least 59, and with less nothing is
// copied and *size returns 59.
HRESULT WINAPI ObtainUserAgentString(DWORD, LPSTR userAgent, DWORD* size) {
  if (!userAgent || !size) return E_INVALIDARG;
  struct utsname u {};
  const char* machine = uname(&u) == 0 ? u.machine : "unknown";
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  char text[256];
  int n = std::snprintf(text, sizeof(text), "Mozilla/5.0 (X11; Linux %s) Quellmoor3D libcurl/%s", machine,
                        v && v->version ? v->version : "0");
  if (n < 0) return E_FAIL;
  DWORD needed = static_cast<DWORD>(n) + 1;
  if (*size < needed) {
    *size = needed;
    return E_OUTOFMEMORY;
  }
  std::memcpy(userAgent, text, needed);
  *size = needed;
  return S_OK;
}
