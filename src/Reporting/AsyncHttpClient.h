// Fire-and-forget HTTP requests on WinINet in asynchronous mode: each request
// is closed and freed by the status callback when it is complete.
#pragma once

#include <wininet.h>

#include <string>

class CAsyncHttpClient {
 public:
  explicit CAsyncHttpClient(const std::string& agent);
  ~CAsyncHttpClient();
  CAsyncHttpClient(const CAsyncHttpClient&) = delete;
  CAsyncHttpClient& operator=(const CAsyncHttpClient&) = delete;

  void SetHeaders(const char* text);
  bool SendRequest(const char* verb, const char* objectPath, const char* body, const char* referrer);

  HINTERNET m_hSession = nullptr;
  HINTERNET m_hConnection = nullptr;
  HINTERNET m_hRequest = nullptr;
  DWORD m_LastError = 0;
  bool m_bSecure = true;
  char* m_pHost = nullptr;     // null: "localhost"
  char* m_pHeaders = nullptr;  // lines joined by "\n"; null: none
  std::string m_Agent;
  // Port given with the host setting ("host:port"); 0: the scheme's port.
  INTERNET_PORT m_Port = 0;
};

// One per request: freed by the status callback once the request is complete.
struct RequestContext {
  HINTERNET request;
  char* body;
};

void CALLBACK InternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID statusInformation,
                                     DWORD statusInformationLength);
