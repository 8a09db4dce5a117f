// A private X server (Xvfb) for the GTK tests of one test binary: started
// before the first test, DISPLAY pointed at it, stopped after the last. Without
// Xvfb the tests run on whatever display there is (headless: none).
// Include it from the one test file of a binary: it also gives the leak
// checker the suppressions for GTK's process-long caches.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

// GTK's libraries keep caches for the process's life; full stacks let the
// leak checker see that they are theirs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libgobject\nleak:libgtk\nleak:libgdk\n"
         "leak:libcairo\nleak:libpango\nleak:libharfbuzz\nleak:libX11\nleak:libatk\nleak:libgio\n";
}

namespace qmtest {

class PrivateXServer : public ::testing::Environment {
 public:
  // Display numbers from `base` up, by process id, so binaries running at
  // once do not meet.
  explicit PrivateXServer(int base) : base_(base) {}

  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    std::string display = ":" + std::to_string(base_ + getpid() % 400);
    char* argv[] = {const_cast<char*>("/usr/bin/Xvfb"), display.data(), const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"), const_cast<char*>("-screen"), const_cast<char*>("0"),
                    const_cast<char*>("1024x768x24"), nullptr};
    if (posix_spawn(&server_, argv[0], nullptr, nullptr, argv, environ) != 0) {
      server_ = -1;
      return;
    }
    // Ready once its socket accepts a connection (bounded wait).
    std::string socketPath = "/tmp/.X11-unix/X" + display.substr(1);
    bool ready = false;
    for (int i = 0; i < 500 && !ready; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
      ready = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
      close(fd);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
      server_ = -1;
      return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QUELLMOOR_HEADLESS");
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  bool Running() const { return server_ > 0; }

 private:
  int base_;
  pid_t server_ = -1;
};

}  // namespace qmtest
