// WinINet on libcurl. A session in asynchronous mode owns one worker thread
// with a curl multi handle; sends are queued to it and the status callback
// runs there when a request is complete, as WinINet's own threads do it.
#include <wininet.h>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

// Sends HTTP and HTTPS requests through a chain of handles: a session, a connection made from it,
// and a request that takes its URL from the connection but then keeps only the session pointer.
// Handles are checked against one global set before they are dereferenced. HttpSendRequestA sets
// up a curl handle and either performs it in the caller's thread or queues it to the session's
// worker, which reports through the session's callback. The session mutex guards the queue and the
// inFlight and closed marks, which decide whether the closing thread or the worker deletes a
// request. Response bodies are dropped; the program learns only how the transfer ended.
enum class Kind { Session, Connection, Request };

struct Request;

// Register hands out the Handle pointer itself, so a cast back from HINTERNET must go to Handle
// first and to the real type only once kind is known. The virtual destructor allows deletion
// through this base.
struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
  Kind kind;
};

struct Session : Handle {
  Session() : Handle(Kind::Session) {}
  std::string agent;
  DWORD accessType = 0;
  std::string proxy;
  bool async = false;
  // Atomic because the program may change it while Complete reads it on the worker without holding
  // the mutex.
  std::atomic<INTERNET_STATUS_CALLBACK> callback{nullptr};

  std::mutex mutex;
  std::deque<Request*> queue;
  // Created by the first asynchronous send, under the mutex and before the worker starts; not
  // replaced afterwards.
  CURLM* multi = nullptr;
  bool workerStarted = false;
};

struct Connection : Handle {
  Connection() : Handle(Kind::Connection) {}
  Session* session = nullptr;
  std::string host;
  INTERNET_PORT port = 0;
  DWORD_PTR context = 0;
};

struct Request : Handle {
  Request() : Handle(Kind::Request) {}
  ~Request() override {
    // The easy handle goes first because it still refers to the header list and to body, neither
    // of which libcurl copies.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
  Session* session = nullptr;
  std::string url;
  std::string verb;
  std::string referrer;
  DWORD flags = 0;
  DWORD_PTR context = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool hasBody = false;
  // Set while the worker owns the transfer; a close then only marks it.
  bool inFlight = false;
  bool closed = false;
};

// Every live handle; a handle not found here is invalid.
std::mutex g_HandlesMutex;
std::unordered_set<Handle*>& Handles() {
  static auto* set = new std::unordered_set<Handle*>();
  return *set;
}

// Searches the set before reading kind, so an unknown pointer is compared by address only and not
// dereferenced. Null, unknown and wrong-kind handles all give null.
template <class T>
T* Lookup(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> lock(g_HandlesMutex);
  auto* p = static_cast<Handle*>(h);
  if (!p || !Handles().count(p) || p->kind != kind) return nullptr;
  return static_cast<T*>(p);
}

HINTERNET Register(Handle* h) {
  std::lock_guard<std::mutex> lock(g_HandlesMutex);
  Handles().insert(h);
  return h;
}

// Called by InternetOpenA, where every session starts, so libcurl is set up before a connection or
// request can exist. OpenSSL must come first: its first initialisation decides whether the exit
// handler is registered.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Workers run until the process ends: TLS state must not be torn down
    // under them by exit handlers.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// Reports each chunk as fully consumed. A smaller count would make libcurl abort with a write
// error, and with no callback it would write the body to stdout.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// An HTTP error status is no curl error here, as CURLOPT_FAILONERROR is not set: a 404 answer
// arrives as CURLE_OK and gives 0.
DWORD ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return ERROR_INTERNET_CONNECTION_ABORTED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// Runs on the worker once the easy handle has left the multi handle, because it may delete the
// request. The callback is called without the session mutex and r is not touched afterwards, so
// the callback may close this very request: inFlight is already false and the close deletes it at
// once.
void Complete(Request* r, CURLcode code) {
  INTERNET_ASYNC_RESULT result{};
  result.dwResult = code == CURLE_OK ? 1 : 0;
  result.dwError = ErrorFromCurl(code);
  bool closed;
  {
    std::lock_guard<std::mutex> lock(r->session->mutex);
    r->inFlight = false;
    closed = r->closed;
  }
  if (closed) {
    delete r;  // closed by its owner while running: no notification
    return;
  }
  // A closed session has a null callback, so its remaining transfers end without notice.
  INTERNET_STATUS_CALLBACK cb = r->session->callback.load();
  if (cb && cb != INTERNET_INVALID_STATUS_CALLBACK)
    cb(r, r->context, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof(result));
}

// The worker lives as long as the process: sessions are kept until the end.
void Worker(Session* s) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      // Senders go through the queue because a multi handle must not be driven from two threads at
      // once; only this thread adds and removes transfers.
      while (!s->queue.empty()) {
        Request* r = s->queue.front();
        s->queue.pop_front();
        curl_easy_setopt(r->easy, CURLOPT_PRIVATE, r);
        curl_multi_add_handle(s->multi, r->easy);
      }
    }
    int running = 0;
    curl_multi_perform(s->multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(s->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Request* r = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
      // Copied out now, since msg is no longer valid once its handle is removed.
      CURLcode code = msg->data.result;
      curl_multi_remove_handle(s->multi, msg->easy_handle);
      if (r) Complete(r, code);
    }
    // Sleeps until a socket is ready, a libcurl timer is due, a sender wakes it or a second has
    // passed.
    curl_multi_poll(s->multi, nullptr, 0, 1000, nullptr);
  }
}

// Prepares the transfer alike for both ways of sending. It fails only when curl_easy_init does,
// which leaves easy null, so the request may be sent again.
bool PrepareEasy(Request* r, LPCSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength) {
  r->easy = curl_easy_init();
  if (!r->easy) return false;
  CURL* e = r->easy;
  curl_easy_setopt(e, CURLOPT_URL, r->url.c_str());
  // Transfers run on several threads, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, r->session->agent.c_str());
  if (!r->referrer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, r->referrer.c_str());
  if (r->session->accessType == INTERNET_OPEN_TYPE_DIRECT) curl_easy_setopt(e, CURLOPT_PROXY, "");
  else if (r->session->accessType == INTERNET_OPEN_TYPE_PROXY && !r->session->proxy.empty())
    curl_easy_setopt(e, CURLOPT_PROXY, r->session->proxy.c_str());
  // Certificates are always checked; tests trust their own authority.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef QM_TEST_HOOKS
  if (const char* ca = std::getenv("QUELLMOOR_TEST_CA_FILE"); ca && *ca) curl_easy_setopt(e, CURLOPT_CAINFO, ca);
#endif
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  // Covers the whole transfer, connecting included: after 30 seconds of connecting, 30 remain for
  // the rest.
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");

  if (headers) {
    // A length of -1 means the text ends at its null character.
    std::string text = headersLength == static_cast<DWORD>(-1) ? std::string(headers)
                                                               : std::string(headers, headersLength);
    size_t start = 0;
    // Splits at line feeds. "A: 1\r\n" has its line feed at 5, which yields "A: 1" and start 6;
    // that equals the size, so one more round finds an empty line, skips it and ends with start 7.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) r->headers = curl_slist_append(r->headers, line.c_str());
      start = end + 1;
    }
    if (r->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);
  }

  r->hasBody = optional != nullptr;
  if (optional) r->body.assign(static_cast<const char*>(optional), optionalLength);
  if (r->verb == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r->verb == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer, so body must stay unchanged until the transfer ends. The
    // explicit size lets it contain null bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r->body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
    // POST mode sends the body; for a verb such as PUT only the word in the request line is
    // replaced.
    if (r->verb != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
  }
  return true;
}

}  // namespace

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD flags) {
  EnsureCurl();
  auto* s = new Session();
  s->agent = agent ? agent : "";
  s->accessType = accessType;
  s->proxy = proxy ? proxy : "";
  s->async = (flags & INTERNET_FLAG_ASYNC) != 0;
  SetLastError(0);
  return Register(s);
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallback(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
  Session* s = Lookup<Session>(handle, Kind::Session);
  if (!s) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return INTERNET_INVALID_STATUS_CALLBACK;
  }
  // Returns the callback set before, null at first, so the caller can restore it later.
  return s->callback.exchange(callback);
}

HINTERNET WINAPI InternetConnectA(HINTERNET session, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR, LPCSTR,
                                  DWORD service, DWORD, DWORD_PTR context) {
  Session* s = Lookup<Session>(session, Kind::Session);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (service != INTERNET_SERVICE_HTTP || !serverName || !*serverName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* c = new Connection();
  c->session = s;
  c->host = serverName;
  c->port = serverPort;
  c->context = context;
  SetLastError(0);
  return Register(c);
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR referrer,
                                  LPCSTR*, DWORD flags, DWORD_PTR context) {
  Connection* c = Lookup<Connection>(connection, Kind::Connection);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = c->port;
  if (port == INTERNET_INVALID_PORT_NUMBER) port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  std::string path = objectName && *objectName ? objectName : "/";
  if (path[0] != '/') path = "/" + path;
  // The cast lets bytes from 0x80 up pass; as a signed char they would be negative and fail the
  // comparison.
  for (char ch : path) {
    // The path goes into the request line: no controls or blanks.
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return nullptr;
    }
  }
  std::string host = c->host;
  // An IPv6 literal needs brackets to keep its own colons apart from the one before the port.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  auto* r = new Request();
  r->session = c->session;
  r->verb = verb && *verb ? verb : "GET";
  r->referrer = referrer ? referrer : "";
  r->flags = flags;
  r->context = context;
  r->url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
  SetLastError(0);
  return Register(r);
}

// A synchronous session blocks here until the transfer ends. In an asynchronous one, FALSE with
// ERROR_IO_PENDING means the request is queued and its outcome comes through the callback.
BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                             DWORD optionalLength) {
  Request* r = Lookup<Request>(request, Kind::Request);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once set, easy stays until the request is deleted, so a failed transfer uses up the handle
  // too.
  if (r->easy) {  // one send per request handle
    SetLastError(ERROR_INTERNET_INVALID_OPERATION);
    return FALSE;
  }
  if (!PrepareEasy(r, headers, headersLength, optional, optionalLength)) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return FALSE;
  }
  Session* s = r->session;
  if (!s->async) {
    CURLcode code = curl_easy_perform(r->easy);
    SetLastError(ErrorFromCurl(code));
    return code == CURLE_OK;
  }
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->multi) s->multi = curl_multi_init();
    if (!s->multi) {
      SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
      return FALSE;
    }
    // Set under the same lock that queues the request, so a close from now on leaves the deletion
    // to Complete.
    r->inFlight = true;
    s->queue.push_back(r);
    if (!s->workerStarted) {
      s->workerStarted = true;
      std::thread(Worker, s).detach();
    }
  }
  // Cuts the worker's poll short; otherwise a new request could wait up to a second.
  curl_multi_wakeup(s->multi);
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET handle) {
  Handle* h = static_cast<Handle*>(handle);
  {
    std::lock_guard<std::mutex> lock(g_HandlesMutex);
    // Erasing first makes a second close of the same handle fail before h is dereferenced, and
    // lets just one of two simultaneous closes go on.
    if (!h || !Handles().erase(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  switch (h->kind) {
    case Kind::Request: {
      auto* r = static_cast<Request*>(h);
      {
        std::lock_guard<std::mutex> lock(r->session->mutex);
        if (r->inFlight) {
          r->closed = true;  // the worker frees it when the transfer ends
          return TRUE;
        }
      }
      delete r;
      return TRUE;
    }
    case Kind::Connection:
      // Requests point to the session and not to the connection, so they can outlive it.
      delete h;
      return TRUE;
    case Kind::Session: {
      auto* s = static_cast<Session*>(h);
      // A worker may still run requests of this session: it stays alive and
      // only stops notifying.
      s->callback.store(nullptr);
      // Without a worker no other thread runs on this session, so it can be deleted here.
      // Otherwise the worker loop goes on using s, and the retired set keeps it.
      if (!s->workerStarted) {
        if (s->multi) curl_multi_cleanup(s->multi);
        delete s;
      } else {
        std::lock_guard<std::mutex> lock(g_HandlesMutex);
        static auto* retired = new std::unordered_set<Session*>();
        retired->insert(s);
      }
      return TRUE;
    }
  }
  return TRUE;
}
