/*
 * Keeps the run's temporary folder in one global path, which InitHome must set before the other
 * functions are of use.
 */
#include "TestHome.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace qmtest {

static std::string g_home;

void InitHome() {
  std::string base = std::filesystem::temp_directory_path() / "qmtest-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  g_home = base;
  setenv("QUELLMOOR_HOME", g_home.c_str(), 1);
}

void RemoveHome() {
  // Setting QM_KEEP_TEST_HOME to any value, even an empty one, keeps the files.
  if (g_home.empty() || std::getenv("QM_KEEP_TEST_HOME")) return;
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

const std::string& HomeDir() { return g_home; }

std::string MakeTempDir(const std::string& tag) {
  // Shared by all tags, so the names stay distinct: pack-0, then logs-1.
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::path(g_home) / "t" / (tag + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace qmtest
