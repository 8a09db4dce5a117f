// Registered messages and windows of other processes: the test binary starts
// itself in child roles (QM_CHILD_ROLE) that find, post, listen or forge.

#include <gtest/gtest.h>
#include <windows.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "win32/user/WindowInternal.h"

namespace {

const char kClass[] = "QmCrossProcessTest";
const char kReload[] = "BrimwickReloadRegInfoMessage";

// The tests take messages straight from the queue, so nothing needs handling here.
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND MakeWindow(const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);  // a second registration fails harmlessly
  return CreateWindowExA(0, kClass, title, WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
}

// Pumps until a message `msg` reaches `hwnd` (or the bound passes; the
// bound only keeps a broken run from hanging).
bool WaitForMessage(HWND hwnd, UINT msg, MSG* got, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG m;
    // Takes messages for all windows of this thread and drops those that do not match, without
    // dispatching them. A test that needs two messages cannot wait for them out of order.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == msg && m.hwnd == hwnd) {
        *got = m;
        return true;
      }
    }
    Sleep(5);
  }
  return false;
}

// Polls because the window may belong to a process that is still starting.
HWND WaitForWindow(const char* title, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND h = FindWindowA(kClass, title)) return h;
    Sleep(10);
  }
  return nullptr;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// ---- Child roles: each runs only in a child (QM_CHILD_ROLE set) -------------------

TEST(CrossProcessChild, Role) {
  // Comes before any window call, because Role also switches this process to the parent's home,
  // where the shared named objects are found.
  const std::string role = qmapptest::Role();
  if (role.empty()) GTEST_SKIP() << "runs only as a child";
  if (role == "post") {
    // Finds the parent's window by class and posts the registered message.
    HWND parent = WaitForWindow("parent");
    ASSERT_NE(parent, nullptr);
    char text[64] = {};
    GetWindowTextA(parent, text, sizeof text);
    EXPECT_STREQ(text, "parent");
    EXPECT_TRUE(IsWindow(parent));
    // Cleared so that the error checked below can only come from the refused post.
    SetLastError(0);
    // WM_SETTEXT carries a pointer, which means nothing in another process's address space, so the
    // post must fail and not deliver it.
    EXPECT_FALSE(PostMessageA(parent, WM_SETTEXT, 0, (LPARAM) "pointer"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // The parent checks for exactly these values, 7 and 9.
    EXPECT_TRUE(PostMessageA(parent, RegisterWindowMessageA(kReload), 7, 9));
  } else if (role == "listen") {
    // Publishes a window and waits for the registered message.
    HWND own = MakeWindow(Env("QM_TITLE").c_str());
    ASSERT_NE(own, nullptr);
    MSG m;
    ASSERT_TRUE(WaitForMessage(own, RegisterWindowMessageA(kReload), &m));
    EXPECT_EQ(m.wParam, 42u);
    DestroyWindow(own);
  } else if (role == "saver") {
    // Sets the screensaver-running flag and ends without clearing it.
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0));
    if (Env("QM_STAY") == "1") {
      // Created after the flag is set, so a parent that finds this window knows the flag is
      // already up.
      HWND own = MakeWindow("saver");
      MSG m;
      WaitForMessage(own, WM_USER + 5, &m, 120);  // the parent kills it first
      DestroyWindow(own);
    }
  }
}

// ---- Parent tests ----------------------------------------------------------------------

TEST(CrossProcess, RegisteredMessageIsAStableCaseInsensitiveHash) {
  UINT a = RegisterWindowMessageA(kReload);
  // 0xC000 to 0xFFFF is the range Win32 keeps for registered messages.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("brimwickreloadreginfomessage"), a);
  EXPECT_NE(RegisterWindowMessageA("TaskbarCreated"), a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST(CrossProcess, ChildFindsTheWindowAndPostsTheRegisteredMessage) {
  if (!qmapptest::Role().empty()) GTEST_SKIP();
  HWND own = MakeWindow("parent");
  ASSERT_NE(own, nullptr);
  qmapptest::Child c = qmapptest::StartRole("CrossProcessChild.Role", "post");
  MSG m;
  ASSERT_TRUE(WaitForMessage(own, RegisterWindowMessageA(kReload), &m));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 9);
  // Failed expectations in the child make its exit code nonzero, so this also checks the child's
  // half of the test.
  EXPECT_EQ(qmapptest::Wait(c), 0);
  DestroyWindow(own);
}

TEST(CrossProcess, BroadcastReachesTwoProcesses) {
  if (!qmapptest::Role().empty()) GTEST_SKIP();
  qmapptest::Child a = qmapptest::StartRole("CrossProcessChild.Role", "listen", {"QM_TITLE=listen-a"});
  qmapptest::Child b = qmapptest::StartRole("CrossProcessChild.Role", "listen", {"QM_TITLE=listen-b"});
  // Both windows must exist before the broadcast, which is sent once. A listener that came later
  // would miss it and wait until its bound ran out.
  ASSERT_NE(WaitForWindow("listen-a"), nullptr);
  ASSERT_NE(WaitForWindow("listen-b"), nullptr);
  EXPECT_TRUE(PostMessageA(HWND_BROADCAST, RegisterWindowMessageA(kReload), 42, 0));
  EXPECT_EQ(qmapptest::Wait(a), 0);
  EXPECT_EQ(qmapptest::Wait(b), 0);
}

TEST(CrossProcess, AKilledProcessIsSkippedAndItsEntriesRemoved) {
  if (!qmapptest::Role().empty()) GTEST_SKIP();
  qmapptest::Child c = qmapptest::StartRole("CrossProcessChild.Role", "listen", {"QM_TITLE=doomed"});
  HWND h = WaitForWindow("doomed");
  ASSERT_NE(h, nullptr);
  // Kill resets c.pid to -1, so the number is kept for the socket path checked at the end.
  const int pid = c.pid;
  // SIGKILL gives the child no chance to tidy up, so its window entry and socket file have to be
  // removed by someone else. The lookups that follow run after the process is reaped.
  qmapptest::Kill(c);
  EXPECT_EQ(FindWindowA(kClass, "doomed"), nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageA(h, RegisterWindowMessageA(kReload), 1, 1));
  EXPECT_FALSE(std::filesystem::exists(qmuser::MessageSocketPath(pid)));
}

TEST(CrossProcess, ForgedDatagramsAreDropped) {
  if (!qmapptest::Role().empty()) GTEST_SKIP();
  HWND own = MakeWindow("forged");
  ASSERT_NE(own, nullptr);
  const UINT reload = RegisterWindowMessageA(kReload);
  struct Datagram {
    uint32_t magic;
    uint16_t version, reserved;
    uint64_t target;
    uint32_t message, senderPid;
    uint64_t wParam;
    int64_t lParam;
  };
  // 4 + 2 + 2 + 8 + 4 + 4 + 8 + 8 = 40, so the layout has no padding and can be sent as raw bytes.
  static_assert(sizeof(Datagram) == 40);
  const uint64_t target = (uint64_t)(uintptr_t)own;
  const Datagram good{0x4D574D51, 1, 0, target, reload, (uint32_t)getpid(), 5, 6};
  // Each copy spoils the good datagram in its own way: an unknown version, a message that carries
  // a pointer, and a target that is no window of ours.
  Datagram badVersion = good, pointer = good, noWindow = good;
  badVersion.version = 2;
  // Differs from the good 5, so the wParam check at the end would show it if this one got through.
  badVersion.wParam = 100;
  pointer.message = WM_SETTEXT;
  noWindow.target = 0x1234;
  char longer[48] = {};
  std::memcpy(longer, &good, sizeof good);

  // Writes to the message socket directly, going round PostMessageA, so that the checks on the
  // receiving side are the ones tested.
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = qmuser::MessageSocketPath(getpid());
  // addr starts zeroed and the last byte is left alone, so the path stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  auto send = [&](const void* p, size_t n) {
    // True means only that the whole datagram was handed to the socket, not that the receiver
    // accepted it.
    return sendto(fd, p, n, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == (ssize_t)n;
  };
  ASSERT_TRUE(send(&good, 20));  // too short
  // 48 bytes whose first 40 are the good datagram, so it must be refused for its length alone.
  ASSERT_TRUE(send(longer, sizeof longer));
  ASSERT_TRUE(send(&badVersion, sizeof badVersion));
  ASSERT_TRUE(send(&pointer, sizeof pointer));
  ASSERT_TRUE(send(&noWindow, sizeof noWindow));
  // Unix datagrams keep their order on Linux, so once this one shows up the forged ones have been
  // read too.
  ASSERT_TRUE(send(&good, sizeof good));
  close(fd);

  // Only the last one arrives; it was sent after all the others.
  std::vector<MSG> got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got.empty() && std::chrono::steady_clock::now() < end) {
    MSG m;
    // Empties the queue before `got` is looked at again, so a forged message queued beside the
    // good one would raise the count to 2. WM_SETTEXT is collected as well, to catch the pointer
    // case.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.hwnd == own && (m.message == reload || m.message == WM_SETTEXT)) got.push_back(m);
    Sleep(5);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, reload);
  EXPECT_EQ(got[0].wParam, 5u);
  DestroyWindow(own);
}

TEST(CrossProcess, ScreensaverRunningFlagIsSharedAndFallsWithItsSetter) {
  if (!qmapptest::Role().empty()) GTEST_SKIP();
  // Starts as TRUE so that the FALSE expected below has to be written by the call.
  BOOL running = TRUE;
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0));
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  EXPECT_FALSE(running);

  // A setter that stays: the flag is seen here.
  qmapptest::Child stay = qmapptest::StartRole("CrossProcessChild.Role", "saver", {"QM_STAY=1"});
  // The child sets the flag before it makes this window, so no further wait is needed.
  ASSERT_NE(WaitForWindow("saver"), nullptr);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  EXPECT_TRUE(running);
  qmapptest::Kill(stay);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  EXPECT_FALSE(running) << "the flag falls with the process that set it";

  // A setter that ends without clearing it.
  qmapptest::Child gone = qmapptest::StartRole("CrossProcessChild.Role", "saver");
  // Exit code 0 shows that setting the flag worked in the child; otherwise a clear flag afterwards
  // would prove nothing.
  ASSERT_EQ(qmapptest::Wait(gone), 0);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  EXPECT_FALSE(running);
}

TEST(CrossProcess, OwnWindowsAreFoundBeforeOthersAndChildrenByParent) {
  if (!qmapptest::Role().empty()) GTEST_SKIP();
  HWND a = MakeWindow("first"), b = MakeWindow("second");
  HWND child = CreateWindowExA(0, "Static", "inner", WS_CHILD, 0, 0, 4, 4, a, nullptr, nullptr, nullptr);
  EXPECT_EQ(FindWindowA(kClass, "first"), a);
  EXPECT_EQ(FindWindowA("qmcrossprocesstest", "SECOND"), b) << "names compare without case";
  // A null title matches any title, so the class and the parent alone pick the window.
  EXPECT_EQ(FindWindowExA(a, nullptr, "Static", nullptr), child);
  EXPECT_EQ(FindWindowA("Static", "inner"), nullptr) << "a child is not a top-level window";
  char cls[64];
  EXPECT_GT(GetClassNameA(b, cls, sizeof cls), 0);
  EXPECT_STREQ(cls, kClass);
  // In Win32 destroying a window also destroys its children, so `child` needs no call of its own.
  DestroyWindow(a);
  DestroyWindow(b);
}
