#pragma once
#include <string>

namespace qmtest {

// The fresh per-run folder that QUELLMOOR_HOME points at (created by the test
// main before any test runs, removed afterwards).
const std::string& HomeDir();

// A new empty folder below HomeDir(), for one test's files.
std::string MakeTempDir(const std::string& tag);

}  // namespace qmtest
