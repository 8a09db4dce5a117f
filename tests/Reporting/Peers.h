// Loopback peers (SMTP, HTTPS) run by the tests as child processes, with a
// test certificate authority. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qmtest {

// Makes ca.pem, server.pem/.key (localhost, 127.0.0.1) and an untrusted
// rogue.pem/.key in `folder`.
bool MakeCertificates(const std::string& folder);

// MakeCertificates, then points the reporting code (test builds) at ca.pem
// and keeps any proxy out of the way to loopback.
bool TrustTestAuthority(const std::string& folder);

class Peer {
 public:
  Peer() = default;
  ~Peer() { Stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // kind: "smtp", "smtp-plain", "https", "https-rogue", "http".
  bool Start(const std::string& kind, const std::string& folder);
  void Stop();
  int port() const { return m_Port; }

 private:
  pid_t m_Pid = -1;
  int m_Port = 0;
};

// Waits until `path` exists (and, when given, holds at least `lines` lines).
bool WaitForFile(const std::string& path, int timeoutMs, size_t lines = 0);
std::string ReadWholeFile(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
bool Exists(const std::string& path);

}  // namespace qmtest
