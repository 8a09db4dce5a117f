/*
 * Sends asynchronous WinINet requests to a loopback peer and checks both what the caller learns
 * and what arrives. Two tests call the API through Post, which waits on a Completion that Callback
 * fills in from another thread. The third drives CAsyncHttpClient, looking at the handles it keeps
 * and at what its completions print and log. The peer records requests in the test's folder, and
 * the tests wait for those lines before reading them.
 */
#include <wininet.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Peers.h"
#include "Reporting/AsyncHttpClient.h"
#include "TestHome.h"
#include "Utils/Log.h"

namespace {

// Meeting point of the callback thread and the test. Its address travels as the request's context,
// so it must outlive the request; the other fields count only once done is true.
struct Completion {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  INTERNET_ASYNC_RESULT result{};
  std::thread::id thread;
  HINTERNET handle = nullptr;
};

void CALLBACK Callback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  // Only for this status does info point to an INTERNET_ASYNC_RESULT.
  if (status != INTERNET_STATUS_REQUEST_COMPLETE) return;
  auto* c = reinterpret_cast<Completion*>(context);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->result = *static_cast<INTERNET_ASYNC_RESULT*>(info);
  c->thread = std::this_thread::get_id();
  c->handle = handle;
  c->done = true;
  // Notifying under the lock keeps the waiter from returning, and the Completion from being
  // destroyed, while cv is still in use.
  c->cv.notify_all();
}

class WinInet : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = qmtest::MakeTempDir("inet");
    ASSERT_TRUE(qmtest::TrustTestAuthority(m_Dir));
  }
  void TearDown() override { unsetenv("QUELLMOOR_TEST_CA_FILE"); }

  // One asynchronous POST; returns whether it completed within the bound.
  bool Post(int port, const char* body, Completion* c) {
    HINTERNET session = InternetOpenA("test agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!session) return false;
    // Set on the session before the other handles are opened, since they inherit the callback from
    // it.
    InternetSetStatusCallback(session, Callback);
    HINTERNET connection = InternetConnectA(session, "localhost", static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/path?a=1&b=%20", nullptr, "Application", nullptr,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_COOKIES,
                                         reinterpret_cast<DWORD_PTR>(c));
    if (!request) return false;
    // A length of -1 lets the API measure the zero-terminated headers. They are separated by a
    // bare line feed, and a null body is sent with length 0.
    BOOL sent = HttpSendRequestA(request, "X-One: 1\nX-Two: 2", static_cast<DWORD>(-1), const_cast<char*>(body),
                                 body ? static_cast<DWORD>(std::strlen(body)) : 0);
    // For an asynchronous request, FALSE with ERROR_IO_PENDING means that it has started.
    EXPECT_FALSE(sent);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    std::unique_lock<std::mutex> lock(c->mutex);
    // The predicate also covers a completion that came before the wait began, and spurious
    // wakeups.
    bool ok = c->cv.wait_for(lock, std::chrono::seconds(30), [&] { return c->done; });
    lock.unlock();
    EXPECT_EQ(c->handle, request);
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return ok;
  }
  std::string m_Dir;
};

TEST_F(WinInet, AsynchronousPostCompletesOnTheWorkerThread) {
  qmtest::Peer peer;
  ASSERT_TRUE(peer.Start("https", m_Dir));
  Completion c;
  ASSERT_TRUE(Post(peer.port(), "hello body", &c));
  EXPECT_EQ(c.result.dwResult, 1u);
  EXPECT_EQ(c.result.dwError, 0u);
  EXPECT_NE(c.thread, std::this_thread::get_id());
  ASSERT_TRUE(qmtest::WaitForFile(m_Dir + "/requests.jsonl", 20000, 1));
  auto req = nlohmann::json::parse(qmtest::ReadLines(m_Dir + "/requests.jsonl").at(0));
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], "/path?a=1&b=%20");
  EXPECT_EQ(req["body"], "hello body");
  std::vector<std::string> names;
  for (const auto& h : req["headers"]) names.push_back(h[0]);
  auto one = std::find(names.begin(), names.end(), "X-One");
  ASSERT_NE(one, names.end());
  // X-Two directly after X-One shows that the header string was split into two headers.
  EXPECT_EQ(one + 1, std::find(names.begin(), names.end(), "X-Two"));
}

TEST_F(WinInet, AnUntrustedCertificateFailsTheRequest) {
  qmtest::Peer peer;
  ASSERT_TRUE(peer.Start("https-rogue", m_Dir));
  Completion c;
  ASSERT_TRUE(Post(peer.port(), "secret", &c));
  // A refused certificate still completes the request, so Post returns true and the failure shows
  // only in the result.
  EXPECT_EQ(c.result.dwResult, 0u);
  EXPECT_TRUE(c.result.dwError == ERROR_INTERNET_INVALID_CA || c.result.dwError == ERROR_INTERNET_SECURITY_CHANNEL_ERROR)
      << c.result.dwError;
  peer.Stop();
  EXPECT_FALSE(qmtest::Exists(m_Dir + "/requests.jsonl"));
}

TEST_F(WinInet, ClientKeepsOneSessionAndConnectionAndPlainHttpWhenNotSecure) {
  qmtest::Peer peer;
  ASSERT_TRUE(peer.Start("http", m_Dir));
  CAsyncHttpClient client("agent");
  // The host and the two settings below must be in place before the first request, because the
  // session and connection opened then are reused.
  std::free(client.m_pHost);
  client.m_pHost = nullptr;  // "localhost"
  client.m_bSecure = false;
  client.m_Port = static_cast<INTERNET_PORT>(peer.port());
  // Standard output goes to a file while the completions print.
  const std::string outPath = m_Dir + "/stdout.txt";
  // Flushed first, or text already buffered would end up in the file.
  std::fflush(stdout);
  int saved = dup(1);
  int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(outFd, 0);
  dup2(outFd, 1);
  const size_t logBefore = g_Log.GetText().size();
  EXPECT_FALSE(client.SendRequest("POST", "/first", "one", "Application"));
  HINTERNET session = client.m_hSession, connection = client.m_hConnection, first = client.m_hRequest;
  ASSERT_TRUE(session && connection && first);
  EXPECT_FALSE(client.SendRequest("POST", "/second", nullptr, "Application"));
  EXPECT_EQ(client.m_hSession, session);
  EXPECT_EQ(client.m_hConnection, connection);
  EXPECT_NE(client.m_hRequest, first);
  EXPECT_EQ(client.m_LastError, static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(qmtest::WaitForFile(m_Dir + "/requests.jsonl", 20000, 2));
  // A set, because the two requests may arrive in either order.
  std::set<std::string> paths;
  for (const auto& line : qmtest::ReadLines(m_Dir + "/requests.jsonl"))
    paths.insert(nlohmann::json::parse(line)["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"/first", "/second"}));
  // Both completions are logged; only the one with a body reaches standard
  // output, so a request without one prints no empty status line.
  std::string out, log;
  // The completions run on another thread, so this polls for up to 1000 x 20 ms, or 20 seconds.
  for (int i = 0; i < 1000; ++i) {
    out = qmtest::ReadWholeFile(outPath);
    // Only text logged since the start of the test counts. The minimum keeps substr within range
    // should the log have become shorter.
    log = g_Log.GetText().substr(std::min(logBefore, g_Log.GetText().size()));
    if (out.find("complete: one\n") != std::string::npos && log.find("complete: \n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Flushed while descriptor 1 still leads to the file. The terminal is restored before the
  // expectations so that their messages are visible.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(outFd);
  EXPECT_NE(out.find("Status: Request complete: one\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Status: Request complete: \n"), std::string::npos) << out;
  EXPECT_NE(log.find("Status: Request complete: one\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Status: Request complete: \n"), std::string::npos) << log;
}

}  // namespace
