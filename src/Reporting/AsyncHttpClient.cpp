/*
 * Sends HTTP requests through WinINet without waiting for the answer. SendRequest opens the
 * session and the connection on first use, keeps them for later calls, and opens a new request
 * handle each time. A heap-allocated RequestContext travels with each request and owns the body
 * copy; InternetStatusCallback closes the handle and frees the context on completion. Host, port
 * and headers come from the constructor, and SetHeaders can replace the headers between requests.
 */
#include "Reporting/AsyncHttpClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Reporting/ReportingSettings.h"
#include "Utils/Log.h"

namespace {
// The copy comes from malloc and is released with free, so whatever is put into m_pHost or
// m_pHeaders must come from malloc too. Null stays null, and a failed allocation also gives null.
char* HeapCopy(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}
}  // namespace

CAsyncHttpClient::CAsyncHttpClient(const std::string& agent) : m_Agent(agent) {
  std::string host;
  unsigned port = 0;
  Reporting::SplitHostPort(Reporting::StatisticsHost(), &host, &port);
  m_pHost = HeapCopy(host.c_str());
  m_Port = static_cast<INTERNET_PORT>(port);
  m_pHeaders = HeapCopy("Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
}

CAsyncHttpClient::~CAsyncHttpClient() {
  std::free(m_pHost);
  std::free(m_pHeaders);
}

void CAsyncHttpClient::SetHeaders(const char* text) {
  // The old block is freed before the copy is made, so text must not point into m_pHeaders.
  std::free(m_pHeaders);
  m_pHeaders = HeapCopy(text);
}

// A false result with m_LastError at ERROR_IO_PENDING means the request is under way, not that it
// failed.
bool CAsyncHttpClient::SendRequest(const char* verb, const char* objectPath, const char* body, const char* referrer) {
  if (!m_hSession)
    m_hSession = InternetOpenA(m_Agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  // Set on the session before anything is opened from it, because connection and request handles
  // inherit the callback.
  if (m_hSession) InternetSetStatusCallback(m_hSession, InternetStatusCallback);
  if (!m_hSession) {
    m_LastError = GetLastError();
  } else {
    // Host and port are fixed by the first successful connection; later changes to m_pHost or
    // m_Port have no effect on it.
    if (!m_hConnection) {
      // With m_Port 0 this is 443 for a secure client and 80 otherwise.
      INTERNET_PORT port = m_Port ? m_Port : (m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
      m_hConnection = InternetConnectA(m_hSession, m_pHost ? m_pHost : "localhost", port, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    if (!m_hConnection) {
      m_LastError = GetLastError();
    } else {
      auto* context = static_cast<RequestContext*>(std::malloc(sizeof(RequestContext)));
      if (!context) return false;
      context->request = nullptr;
      // WinINet reads the body while the request is in flight, so the caller's text, which may be
      // gone by then, is copied.
      context->body = HeapCopy(body);
      DWORD flags = m_bSecure ? (INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                 INTERNET_FLAG_NO_COOKIES)
                              : (INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES);
      HINTERNET request = HttpOpenRequestA(m_hConnection, verb, objectPath, nullptr, referrer, nullptr, flags,
                                           reinterpret_cast<DWORD_PTR>(context));
      // Stored before sending, because the callback may run on another thread and needs the handle
      // to close it.
      context->request = request;
      m_hRequest = request;
      if (!request) {
        std::free(context->body);
        std::free(context);
        m_LastError = GetLastError();
        return false;
      }
      DWORD length = context->body ? static_cast<DWORD>(std::strlen(context->body)) : 0;
      if (!HttpSendRequestA(request, m_pHeaders, static_cast<DWORD>(-1), context->body, length)) {
        m_LastError = GetLastError();
        // The callback now owns the context and the body; freeing them here would free them twice.
        if (m_LastError == ERROR_IO_PENDING) return false;
        InternetCloseHandle(request);
        m_hRequest = nullptr;
        std::free(context->body);
        std::free(context);
        return false;
      }
    }
  }
  if (m_hRequest) return true;
  m_LastError = GetLastError();
  return false;
}

// The body it reports is the one that was sent; the server's answer is not read.
void CALLBACK InternetStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID statusInformation, DWORD) {
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    auto* ctx = reinterpret_cast<RequestContext*>(context);
    if (!ctx) return;
    // Closing brings a further status call for this handle, but only REQUEST_COMPLETE touches the
    // context.
    InternetCloseHandle(ctx->request);
    // Every completion is logged; standard output gets only those with a
    // body, so a normal run prints no empty status lines.
    const char* body = ctx->body ? ctx->body : "";
    LogPrintf(g_Log, "Status: Request complete: %s\n", body);
    if (*body) {
      std::printf("Status: Request complete: %s\n", body);
      std::fflush(stdout);
    }
    std::free(ctx->body);
    std::free(ctx);
  } else if (status == INTERNET_STATUS_COOKIE_HISTORY && statusInformation) {
    auto* h = static_cast<InternetCookieHistory*>(statusInformation);
    if (h->fAccepted) std::printf("Cookie Accepted\n");
    if (h->fLeashed) std::printf("Cookie Leashed\n");
    if (h->fDowngraded) std::printf("Cookie Downgraded\n");
    if (h->fRejected) std::printf("Cookie Rejected\n");
  }
}
