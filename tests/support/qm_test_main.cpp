// Test entry: every test binary runs headless with a private QUELLMOOR_HOME,
// so registry hives, logs and named objects never touch the user's own.
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

namespace qmtest {
void InitHome();
void RemoveHome();
}  // namespace qmtest

namespace {
// The programs a test starts are sanitizer builds too, without this file's
// defaults: they get the option that keeps the leak checker's tracer alive.
void PassTlsOptionToChildren() {
  const char* old = getenv("ASAN_OPTIONS");
  std::string options = old ? old : "";
  if (options.find("intercept_tls_get_addr") != std::string::npos) return;
  options += options.empty() ? "intercept_tls_get_addr=0" : ":intercept_tls_get_addr=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}
}  // namespace

int main(int argc, char** argv) {
  PassTlsOptionToChildren();
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("QUELLMOOR_HEADLESS", "1", 0);
  // Mesa's on-disk shader cache thread trips the leak checker at exit.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  qmtest::InitHome();
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  qmtest::RemoveHome();
  return rc;
}

// Sanitizer defaults for every test binary: leaks are errors, except inside
// the system libraries listed in lsan.supp. GCC 12's __tls_get_addr hook takes
// some of the GL driver's dynamic TLS blocks for an old glibc layout, and the
// leak checker's tracer then crashes at exit; without the hook it scans
// threads' static TLS and stacks as before.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:intercept_tls_get_addr=0"; }
extern "C" const char* __lsan_default_options() { return "suppressions=" QM_LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
