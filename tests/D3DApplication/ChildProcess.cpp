/*
 * Starts programs with posix_spawn and collects their exit codes, so that a test can play both
 * sides of a conversation between processes. A Child holds only a pid, where -1 means there is
 * nothing to wait for; Wait and Kill set it back to -1 once the process is reaped. StartRole runs
 * the current binary again with a role in its environment, and Role reads it back inside that
 * child.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qmapptest {

Child Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::vector<std::string>& env) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change until the spawn is done.
  // The same holds for envStrings below.
  for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The extra entries replace inherited ones of the same name.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& x : env) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  Child c;
  pid_t pid = -1;
  // A failed spawn leaves the pid at -1, which Wait reports as -1 and Kill ignores.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) c.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

int Wait(Child& child, int seconds) {
  if (child.pid <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
      // The system may give a reaped pid to another process, so it is forgotten before a later
      // Kill could signal it.
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > end) {
      Kill(child);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Kill(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGKILL);
  int status;
  // Reaps the killed process, so it is wholly gone, not a zombie, when Kill returns.
  waitpid(child.pid, &status, 0);
  child.pid = -1;
}

Child StartRole(const std::string& filter, const std::string& role, const std::vector<std::string>& env) {
  char self[4096];
  // readlink writes no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::vector<std::string> e = env;
  e.push_back("QM_CHILD_ROLE=" + role);
  // The test main gives every process a home of its own; a child shares ours.
  if (const char* home = std::getenv("QUELLMOOR_HOME")) e.push_back(std::string("QM_PARENT_HOME=") + home);
  return Start(self, {"--gtest_filter=" + filter}, "", e);
}

std::string Role() {
  const char* r = std::getenv("QM_CHILD_ROLE");
  if (const char* home = std::getenv("QM_PARENT_HOME")) setenv("QUELLMOOR_HOME", home, 1);
  return r ? r : "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qmapptest
