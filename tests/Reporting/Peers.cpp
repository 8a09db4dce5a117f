/*
 * Runs the Python peer script for the tests and offers small file helpers for what the peers
 * write. MakeCertificates runs the script to its end, while Peer::Start leaves it running and
 * reads the port from its standard output. Stop ends it again, and WaitForFile polls for files
 * that other processes produce.
 */
#include "Peers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qmtest {
namespace {

const char kPython[] = "/usr/bin/python3";

pid_t Spawn(const std::vector<std::string>& args, int* stdoutFd, const std::string& errorLog = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A peer's own complaints (refused handshakes) go to a file beside its data.
  if (!errorLog.empty()) posix_spawn_file_actions_addopen(&fa, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int pipefd[2] = {-1, -1};
  if (stdoutFd) {
    // Close-on-exec keeps the pipe's own descriptors out of the child; only the copy on descriptor
    // 1 survives there.
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (stdoutFd) {
    // The parent must drop its write end, or read would never report the end of the pipe when the
    // peer exits early.
    close(pipefd[1]);
    *stdoutFd = pipefd[0];
  }
  return pid;
}

// Waits for the child; kills it when it takes longer than the limit.
int WaitChild(pid_t pid, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // The result is the raw wait status, so callers need WIFEXITED and WEXITSTATUS; -1 means an
    // error or a timeout.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool MakeCertificates(const std::string& folder) {
  pid_t pid = Spawn({kPython, QM_PEERS_SCRIPT, "certs", folder}, nullptr);
  if (pid < 0) return false;
  int status = WaitChild(pid, 60000);
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TrustTestAuthority(const std::string& folder) {
  if (!MakeCertificates(folder)) return false;
  // Set in this process, so children started later inherit it as well.
  setenv("QUELLMOOR_TEST_CA_FILE", (folder + "/ca.pem").c_str(), 1);
  setenv("no_proxy", "*", 1);
  return true;
}

bool Peer::Start(const std::string& kind, const std::string& folder) {
  int fd = -1;
  m_Pid = Spawn({kPython, QM_PEERS_SCRIPT, kind, folder}, &fd, folder + "/" + kind + ".stderr");
  if (m_Pid < 0) return false;
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reads until the first full line, for at most 30 seconds. The short poll makes sure the
  // deadline is looked at even when the peer stays silent.
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    text.append(buf, n);
  }
  // Nobody reads the pipe after this, so the peer must print nothing more on its standard output.
  close(fd);
  if (text.rfind("READY ", 0) != 0) {
    Stop();
    return false;
  }
  // Skips the 6 characters of "READY ", so "READY 8443" gives 8443. Text without a number gives 0
  // and the start counts as failed.
  m_Port = std::atoi(text.c_str() + 6);
  return m_Port > 0;
}

void Peer::Stop() {
  if (m_Pid <= 0) return;
  kill(m_Pid, SIGTERM);
  WaitChild(m_Pid, 10000);
  // Makes a second call do nothing, so no signal goes to a process id that may have been reused.
  m_Pid = -1;
}

bool Exists(const std::string& path) {
  struct ::stat st;
  // A link counts as existing even when its target does not.
  return ::lstat(path.c_str(), &st) == 0;
}

bool WaitForFile(const std::string& path, int timeoutMs, size_t lines) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // With lines at 0 the file only has to exist. The check comes before the deadline, so it runs
    // at least once.
    if (Exists(path) && (lines == 0 || ReadLines(path).size() >= lines)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  // Empty lines are dropped, and a file that cannot be opened gives an empty list.
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace qmtest
