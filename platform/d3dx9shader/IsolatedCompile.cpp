// glslang in a child process. The child inherits the parent's memory (the
// source, glslang started once in the parent) and runs the front end; the
// include files it asks for are opened by the parent, which owns the
// program's include handler. Messages from the child, on one pipe:
//   'I' <system byte> <u32 length> <name>     an include wanted; the parent
//       answers on the other pipe: <ok byte> <u32 length> <text>
//   'R' <ok byte> <u32 length> <log> <u32 words> <SPIR-V>   the result
// A crash, a hang past its time or a broken message is a failed compile; the
// parent goes on.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HlslCompiler.h"

namespace qmsh {
namespace {

constexpr int kTimeLimitMs = 20000;

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads exactly n bytes, waiting until the deadline at most.
bool ReadAll(int fd, void* data, size_t n, std::chrono::steady_clock::time_point deadline) {
  char* p = static_cast<char*>(data);
  while (n) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
    if (left <= 0) return false;
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool ReadString(int fd, std::string* s, std::chrono::steady_clock::time_point deadline) {
  uint32_t n = 0;
  if (!ReadAll(fd, &n, 4, deadline) || n > (64u << 20)) return false;
  s->resize(n);
  return ReadAll(fd, s->data(), n, deadline);
}

bool WriteString(int fd, const std::string& s) {
  const uint32_t n = uint32_t(s.size());
  return WriteAll(fd, &n, 4) && WriteAll(fd, s.data(), s.size());
}

// The child's include handler: asks the parent.
class ParentIncludes : public HlslIncludeHandler {
 public:
  ParentIncludes(int toParent, int fromParent) : out_(toParent), in_(fromParent) {}
  bool Open(bool system, const std::string& file, std::string* text) override {
    const char head[2] = {'I', char(system ? 1 : 0)};
    if (!WriteAll(out_, head, 2) || !WriteString(out_, file)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeLimitMs);
    uint8_t ok = 0;
    return ReadAll(in_, &ok, 1, deadline) && ReadString(in_, text, deadline) && ok == 1;
  }

 private:
  int out_, in_;
};

[[noreturn]] void RunChild(int toParent, int fromParent, bool haveIncludes, const std::string& source,
                           const std::string& preamble, const std::string& entry, bool pixel,
                           const std::string& name) {
  ParentIncludes includes(toParent, fromParent);
  std::vector<unsigned> spirv;
  std::string log;
  const char ok = HlslToSpirv(source, preamble, haveIncludes ? &includes : nullptr, entry, pixel, name, &spirv, &log)
                      ? 1 : 0;
  const uint32_t words = uint32_t(spirv.size());
  const char head[2] = {'R', ok};
  const bool written = WriteAll(toParent, head, 2) && WriteString(toParent, log) && WriteAll(toParent, &words, 4) &&
                       WriteAll(toParent, spirv.data(), spirv.size() * sizeof(unsigned));
  _exit(written ? 0 : 3);
}

// Serves the child's include requests until its result arrives.
bool Serve(int fromChild, int toChild, HlslIncludeHandler* includes, std::vector<unsigned>* spirv, std::string* log,
           bool* ok) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeLimitMs);
  for (;;) {
    char head[2];
    if (!ReadAll(fromChild, head, 2, deadline)) return false;
    if (head[0] == 'I') {
      std::string file, text;
      if (!ReadString(fromChild, &file, deadline)) return false;
      const uint8_t found = includes && includes->Open(head[1] != 0, file, &text) ? 1 : 0;
      if (!found) text.clear();
      if (!WriteAll(toChild, &found, 1) || !WriteString(toChild, text)) return false;
      continue;
    }
    if (head[0] != 'R') return false;
    uint32_t words = 0;
    if (!ReadString(fromChild, log, deadline) || !ReadAll(fromChild, &words, 4, deadline) || words > (64u << 20))
      return false;
    spirv->resize(words);
    if (!ReadAll(fromChild, spirv->data(), size_t(words) * sizeof(unsigned), deadline)) return false;
    *ok = head[1] == 1;
    return true;
  }
}

}  // namespace

bool HlslToSpirvIsolated(const std::string& source, const std::string& preamble, HlslIncludeHandler* includes,
                         const std::string& entry, bool pixel, const std::string& name,
                         std::vector<unsigned>* spirv, std::string* log) {
  InitializeHlslFrontEnd();
  int up[2], down[2];
  if (pipe2(up, O_CLOEXEC) != 0) return HlslToSpirv(source, preamble, includes, entry, pixel, name, spirv, log);
  if (pipe2(down, O_CLOEXEC) != 0) {
    close(up[0]);
    close(up[1]);
    return HlslToSpirv(source, preamble, includes, entry, pixel, name, spirv, log);
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
    return HlslToSpirv(source, preamble, includes, entry, pixel, name, spirv, log);
  }
  if (pid == 0) {
    close(up[0]);
    close(down[1]);
    RunChild(up[1], down[0], includes != nullptr, source, preamble, entry, pixel, name);
  }
  close(up[1]);
  close(down[0]);
  bool ok = false;
  const bool answered = Serve(up[0], down[1], includes, spirv, log, &ok);
  close(up[0]);
  close(down[1]);
  if (!answered) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (answered && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok;
  spirv->clear();
  if (WIFSIGNALED(status) && answered == false)
    *log = "the HLSL compiler failed on this source (signal " + std::to_string(WTERMSIG(status)) + ")";
  else
    *log = "the HLSL compiler failed on this source";
  return false;
}

}  // namespace qmsh
