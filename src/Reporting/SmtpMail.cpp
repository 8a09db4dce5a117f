/*
 * Composes a crash mail as a list of text lines and feeds it to libcurl over SMTP. The setters
 * append header lines at once, while AddAttachment keeps encoded files aside until Build places
 * them behind the headers. Send blocks in curl_easy_perform, which pulls the mail through
 * ReadCallback and NextLine; the first pull triggers Build. Recipient, headers and attachments
 * therefore have to be set before Send.
 */
#include "Reporting/SmtpMail.h"

// Report files come with Windows paths: the layer's fopen takes them.
#include <windows.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Reporting/ReportingSettings.h"
#include "Utils/Log.h"

namespace {
const char kCrLf[] = "\r\n";
const char kBoundary[] = "cd42448edf10bca4640bc7d6365e1961";

std::string AfterLastSeparator(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// Three bytes become four characters, and a shorter tail is padded with '='. The single byte 'M'
// (0x4D) splits into the six-bit groups 19 and 16, hence "TQ=="; "Ma" gives "TWE=".
std::string Base64Encode(const unsigned char* bytes, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < length; i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < length) {
    unsigned v = bytes[i] << 16;
    if (i + 1 < length) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

CSmtpMail::~CSmtpMail() {
  if (m_pCurl) curl_easy_cleanup(m_pCurl);
}

void CSmtpMail::SetRecipient(const std::string& address) {
  m_Lines.push_back("To: <" + address + ">" + kCrLf);
  m_Recipient = address;
}

void CSmtpMail::SetFrom(const std::string& address, const std::string& name) {
  m_Lines.push_back("From: " + name + " <" + address + ">" + kCrLf);
}

void CSmtpMail::SetSubject(const std::string& text) { m_Lines.push_back("Subject: " + text + kCrLf); }

// Reads and encodes the file right away, so it may change or vanish afterwards. A file that cannot
// be opened is skipped without telling the caller; an empty one still becomes an attachment, with
// no data lines.
void CSmtpMail::AddAttachment(const std::string& path, const std::string& displayName) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return;
  std::string data;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      data.resize(static_cast<size_t>(size));
      // A short read trims the buffer to the bytes received, so no zero padding gets encoded.
      data.resize(std::fread(data.data(), 1, data.size(), f));
    }
  }
  std::fclose(f);
  Attachment a;
  a.displayName = displayName.empty() ? AfterLastSeparator(path) : displayName;
  std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // 72 is a multiple of 4, so no four-character group is split, and the line stays below MIME's
  // limit of 76 characters.
  for (size_t i = 0; i < text.size(); i += 72) a.lines.push_back(text.substr(i, 72) + kCrLf);
  m_Attachments.push_back(std::move(a));
}

void CSmtpMail::Build() {
  if (m_bBuilt) return;
  m_bBuilt = true;
  // A single attachment gets no multipart wrapper: its Content-Type joins the mail headers and the
  // mail body is the encoded file itself.
  const bool multipart = m_Attachments.size() >= 2;
  const std::string boundary = std::string("==") + kBoundary + "==";
  if (multipart) {
    m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf);
    m_Lines.push_back(kCrLf);
  }
  for (const Attachment& a : m_Attachments) {
    if (multipart) m_Lines.push_back("--" + boundary + kCrLf);
    m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + a.displayName + "\"" + kCrLf);
    m_Lines.push_back(std::string("Content-Transfer-Encoding: base64") + kCrLf);
    m_Lines.push_back("Content-Disposition: attachment; filename=\"" + a.displayName + "\"" + kCrLf);
    m_Lines.push_back(kCrLf);
    m_Lines.insert(m_Lines.end(), a.lines.begin(), a.lines.end());
    m_Lines.push_back(kCrLf);
    m_Lines.push_back(kCrLf);
  }
  if (multipart) m_Lines.push_back("--" + boundary + "--" + kCrLf);
}

std::string CSmtpMail::NextLine() {
  Build();
  if (m_ReadCursor >= m_Lines.size()) return std::string();
  return m_Lines[m_ReadCursor++];
}

// Before Build the line list is incomplete, so the answer stays true until the first NextLine has
// built it.
bool CSmtpMail::HasMoreLines() const { return !m_bBuilt || m_ReadCursor < m_Lines.size(); }

// libcurl calls this for upload data and takes a return of 0 as the end of the mail. Every built
// line holds at least CR LF, so 0 is not returned early.
size_t CSmtpMail::ReadCallback(char* buffer, size_t size, size_t count, void* mail) {
  auto* self = static_cast<CSmtpMail*>(mail);
  if (size == 0 || count == 0 || !self->HasMoreLines()) return 0;
  std::string line = self->NextLine();
  size_t n = std::min(line.size(), size * count);
  std::memcpy(buffer, line.data(), n);
  return n;
}

bool CSmtpMail::Send() {
  if (!m_pCurl) {
    static bool once = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)once;
    m_pCurl = curl_easy_init();
    if (!m_pCurl) return false;
  }
  std::string host;
  unsigned port = 0;
  Reporting::SplitHostPort(Reporting::MailServer(), &host, &port);
  if (port == 0) port = 25;
  // SplitHostPort strips the brackets of an IPv6 literal, but the URL needs them: without them the
  // literal's own colons would be mistaken for the port separator.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string url = "smtp://" + host + ":" + std::to_string(port);
  curl_slist* rcpt = curl_slist_append(nullptr, m_Recipient.c_str());
  curl_easy_setopt(m_pCurl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(m_pCurl, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(m_pCurl, CURLOPT_MAIL_FROM, m_Recipient.c_str());
  curl_easy_setopt(m_pCurl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(m_pCurl, CURLOPT_READFUNCTION, &CSmtpMail::ReadCallback);
  curl_easy_setopt(m_pCurl, CURLOPT_READDATA, this);
  curl_easy_setopt(m_pCurl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
  // The report holds the log and a memory dump: only over a verified
  // encrypted connection, never in clear.
  curl_easy_setopt(m_pCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef QM_TEST_HOOKS
  if (const char* ca = std::getenv("QUELLMOOR_TEST_CA_FILE"); ca && *ca) curl_easy_setopt(m_pCurl, CURLOPT_CAINFO, ca);
#endif
  curl_easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT, 120L);
  CURLcode rc = curl_easy_perform(m_pCurl);
  if (rc == CURLE_USE_SSL_FAILED)
    LogPrintf(g_Log, "Crash report not sent: the mail server %s offers no encrypted connection\n", host.c_str());
  else if (rc != CURLE_OK)
    LogPrintf(g_Log, "Crash report not sent: %s\n", curl_easy_strerror(rc));
  // The null handle makes the next Send create a fresh one and keeps the destructor from freeing
  // this one twice.
  curl_easy_cleanup(m_pCurl);
  m_pCurl = nullptr;
  // libcurl does not copy the recipient list, so it must stay alive until the transfer is over.
  curl_slist_free_all(rcpt);
  return rc == CURLE_OK;
}
