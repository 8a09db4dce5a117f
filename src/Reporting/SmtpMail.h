// A crash-report mail: header lines, base64 attachments as MIME parts, sent
// line by line through libcurl's SMTP upload.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

typedef void CURL;

std::string Base64Encode(const unsigned char* bytes, size_t length);

class CSmtpMail {
 public:
  struct Attachment {
    std::string displayName;
    std::vector<std::string> lines;
  };

  CSmtpMail() = default;
  ~CSmtpMail();
  CSmtpMail(const CSmtpMail&) = delete;
  CSmtpMail& operator=(const CSmtpMail&) = delete;

  void SetRecipient(const std::string& address);
  void SetFrom(const std::string& address, const std::string& name);
  void SetSubject(const std::string& text);
  void AddAttachment(const std::string& path, const std::string& displayName);
  void Build();
  std::string NextLine();
  bool HasMoreLines() const;
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* mail);
  // Returns whether the server took the mail (callers may ignore it).
  bool Send();

  CURL* m_pCurl = nullptr;
  std::string m_Recipient;
  std::vector<std::string> m_Lines;
  std::list<Attachment> m_Attachments;
  size_t m_ReadCursor = 0;
  bool m_bBuilt = false;
};
