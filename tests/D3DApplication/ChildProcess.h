// Starting programs for the framework tests: the test binary itself in a
// child role, or qmtestapp, each in a folder of its own.
#pragma once

#include <string>
#include <vector>

namespace qmapptest {

struct Child {
  int pid = -1;
};

// Starts `program` with `args` in `folder` (empty: the current one), with
// extra environment entries "NAME=value". The child inherits the rest.
Child Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::vector<std::string>& env = {});
// Waits for the child; its exit code, or -1 when it did not exit normally
// within `seconds`.
int Wait(Child& child, int seconds = 120);
void Kill(Child& child);

// This test binary, started with only `filter` of its tests and
// QM_CHILD_ROLE=<role>.
Child StartRole(const std::string& filter, const std::string& role, const std::vector<std::string>& env = {});
// The QM_CHILD_ROLE of this process, empty in the parent; in a child it also
// moves QUELLMOOR_HOME to the parent's, so both see the same named objects.
std::string Role();

std::string ReadFile(const std::string& path);

}  // namespace qmapptest
