// The machine-wide identity of the usage statistics and their switch.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct AnalyticsClientInfo {
  int32_t sessionCount = 0;
  bool firstVisit = false;
  std::string clientId;
};

bool IsAnalyticsDisabled();
// (client id, created in this call); an empty id means: no statistics this run.
std::pair<std::string, bool> GetOrCreateClientGuid();
int IncrementSessionCount();
