/*
 * Checks the Base64 encoder and the text that CSmtpMail builds, first in memory and then over a
 * loopback connection. The in-memory tests drain a message line by line and compare it with
 * literal text. The SmtpServer tests share one temporary folder with the peer, which leaves the
 * received mail there. They pass the server address through the registry, so a peer has to be
 * running before that value is written: its port is known only then.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "Peers.h"
#include "Reporting/ReportingSettings.h"
#include "Reporting/SmtpMail.h"
#include "TestHome.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace {

// The expected message is compared byte for byte, so this must equal the boundary that CSmtpMail
// writes.
const std::string kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";

// Binary mode keeps CR LF pairs and NUL bytes as given. The temporary stream is closed at the end
// of its statement, so the file is complete when the path is returned.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& data) {
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// Reading uses the message up: afterwards HasMoreLines is false and the same object yields nothing
// more.
std::string AllLines(CSmtpMail& mail) {
  std::string text;
  while (mail.HasMoreLines()) text += mail.NextLine();
  return text;
}

// ASSERT_TRUE returns from this helper only; the calling test is marked as failed but runs on.
void SetMakerValue(const char* name, const std::string& value) {
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, name, value, true)));
}

TEST(Base64, EncodesTheStandardVectors) {
  // The lengths cover each remainder modulo 3: "foo" needs no padding, "fo" one "=" and "f" two.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), in.size()), out) << in;
  // The bytes FF FE 00 split into the six-bit values 63, 63, 56 and 0, which give "//4A". High
  // bytes would show a sign extension, and the explicit length keeps the NUL.
  EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("\xff\xfe\x00"), 3), "//4A");
}

TEST(SmtpMail, TwoFilesMakeAMultipartMessageInListOrder) {
  std::string dir = qmtest::MakeTempDir("mail2");
  std::string log = WriteFile(dir, "Quellmoor.log", "log text");
  // The length is needed because the text holds a NUL. Six bytes encode to eight characters
  // without padding, "TURNUAAB".
  std::string dump = WriteFile(dir, "minidump.dmp", std::string("MDMP\0\1", 6));
  CSmtpMail mail;
  mail.SetRecipient("box@brimwick.example");
  mail.SetFrom("Sender_Name@brimwick.example", "Sender Name");
  mail.SetSubject("Crash report data");
  mail.AddAttachment(log, "Quellmoor.txt");
  // With an empty display name the part takes the file's own name, minidump.dmp.
  mail.AddAttachment(dump, "");
  std::string expected =
      "To: <box@brimwick.example>\r\n"
      "From: Sender Name <Sender_Name@brimwick.example>\r\n"
      "Subject: Crash report data\r\n"
      "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"\r\n"
      "\r\n"
      "--" + kBoundary + "\r\n"
      "Content-Type: application/x-msdownload; name=\"Quellmoor.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"Quellmoor.txt\"\r\n"
      "\r\n"
      "bG9nIHRleHQ=\r\n"
      "\r\n\r\n"
      "--" + kBoundary + "\r\n"
      "Content-Type: application/x-msdownload; name=\"minidump.dmp\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"minidump.dmp\"\r\n"
      "\r\n"
      "TURNUAAB\r\n"
      "\r\n\r\n"
      "--" + kBoundary + "--\r\n";
  EXPECT_EQ(AllLines(mail), expected);
}

// The missing file adds no part, so one attachment remains and the multipart wrapper disappears.
// The empty file still counts: it gets its headers but no Base64 line.
TEST(SmtpMail, OneFileIsASinglePartAndMissingFilesAreLeftOut) {
  std::string dir = qmtest::MakeTempDir("mail1");
  std::string empty = WriteFile(dir, "empty.LOG", "");
  CSmtpMail mail;
  mail.SetSubject("s");
  mail.AddAttachment(dir + "/missing.dmp", "missing.dmp");
  mail.AddAttachment(empty, "empty.LOG");
  EXPECT_EQ(AllLines(mail),
            "Subject: s\r\n"
            "Content-Type: application/x-msdownload; name=\"empty.LOG\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"empty.LOG\"\r\n"
            "\r\n"
            "\r\n\r\n");
}

// A line of 72 characters carries 54 bytes. 108 bytes therefore fill exactly two lines with no
// empty third, while 55 leave a single 'x', encoded as "eA==".
TEST(SmtpMail, Base64LinesAre72CharactersLong) {
  std::string dir = qmtest::MakeTempDir("lines");
  CSmtpMail full, partial;
  full.AddAttachment(WriteFile(dir, "a.bin", std::string(108, 'x')), "a.bin");
  partial.AddAttachment(WriteFile(dir, "b.bin", std::string(55, 'x')), "b.bin");
  ASSERT_EQ(full.m_Attachments.size(), 1u);
  const auto& f = full.m_Attachments.front().lines;
  ASSERT_EQ(f.size(), 2u);
  for (const auto& line : f) EXPECT_EQ(line.size(), 74u);  // 72 + CR LF
  const auto& p = partial.m_Attachments.front().lines;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].size(), 74u);
  EXPECT_EQ(p[1], "eA==\r\n");
}

TEST(SmtpMail, ReadCallbackHandsOutOneLinePerCall) {
  CSmtpMail mail;
  mail.SetRecipient("a@b.example");
  mail.SetSubject("x");
  char buffer[256];
  // A capacity of zero returns 0 without using up a line: the next call still delivers the To
  // header.
  EXPECT_EQ(CSmtpMail::ReadCallback(buffer, 0, 256, &mail), 0u);
  size_t n = CSmtpMail::ReadCallback(buffer, 1, sizeof(buffer), &mail);
  EXPECT_EQ(std::string(buffer, n), "To: <a@b.example>\r\n");
  // The capacity is the product of both numbers, here 2 x 128, and the result is counted in bytes.
  n = CSmtpMail::ReadCallback(buffer, 2, sizeof(buffer) / 2, &mail);
  EXPECT_EQ(std::string(buffer, n), "Subject: x\r\n");
  EXPECT_EQ(CSmtpMail::ReadCallback(buffer, 1, sizeof(buffer), &mail), 0u);
}

class SmtpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = qmtest::MakeTempDir("smtp");
    ASSERT_TRUE(qmtest::TrustTestAuthority(m_Dir));
    SetMakerValue("CrashReportMailbox", "crash@brimwick.example");
  }
  // Removes the authority setting so that later tests in this process do not inherit a file from
  // this folder.
  void TearDown() override { unsetenv("QUELLMOOR_TEST_CA_FILE"); }
  std::string m_Dir;
};

TEST_F(SmtpServer, MailArrivesOverStartTlsWithItsPartsIntact) {
  qmtest::Peer peer;
  ASSERT_TRUE(peer.Start("smtp", m_Dir));
  SetMakerValue("CrashReportMailServer", "127.0.0.1:" + std::to_string(peer.port()));
  std::string binary;
  // As 7 is odd, 256 consecutive steps run through all byte values, among them NUL, CR and LF.
  for (int i = 0; i < 1000; ++i) binary += static_cast<char>((i * 7) & 0xFF);
  std::string log = WriteFile(m_Dir, "run.log", "line one\r\n.line with a dot\r\n");
  std::string dump = WriteFile(m_Dir, "minidump.dmp", binary);
  CSmtpMail mail;
  mail.SetRecipient("crash@brimwick.example");
  mail.SetFrom("Quellmoor_3D@brimwick.example", "Quellmoor 3D");
  mail.SetSubject("Crash report data");
  mail.AddAttachment(log, "run.txt");
  mail.AddAttachment(dump, "minidump.dmp");
  EXPECT_TRUE(mail.Send());
  // The peer is a separate process, so its file may appear a little after Send has returned.
  ASSERT_TRUE(qmtest::WaitForFile(m_Dir + "/mail-1.eml", 20000));
  // A second object with the same input supplies the expected text, so the comparison does not
  // depend on how far Send has read the first.
  CSmtpMail expected;
  expected.SetRecipient("crash@brimwick.example");
  expected.SetFrom("Quellmoor_3D@brimwick.example", "Quellmoor 3D");
  expected.SetSubject("Crash report data");
  expected.AddAttachment(log, "run.txt");
  expected.AddAttachment(dump, "minidump.dmp");
  EXPECT_EQ(qmtest::ReadWholeFile(m_Dir + "/mail-1.eml"), AllLines(expected));
  std::string meta = qmtest::ReadWholeFile(m_Dir + "/mail-1.json");
  // The envelope sender is the crash mailbox, not the address shown in the From header.
  EXPECT_NE(meta.find("\"mail_from\": \"crash@brimwick.example\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"rcpt_tos\": [\"crash@brimwick.example\"]"), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"tls\": true"), std::string::npos) << meta;
}

TEST_F(SmtpServer, AServerWithoutStartTlsIsRefused) {
  qmtest::Peer peer;
  ASSERT_TRUE(peer.Start("smtp-plain", m_Dir));
  SetMakerValue("CrashReportMailServer", "127.0.0.1:" + std::to_string(peer.port()));
  CSmtpMail mail;
  mail.SetRecipient("crash@brimwick.example");
  mail.SetSubject("Crash report data");
  EXPECT_FALSE(mail.Send());
  // Stopping the peer before looking rules out that the mail file is merely late.
  peer.Stop();
  EXPECT_FALSE(qmtest::Exists(m_Dir + "/mail-1.eml"));
  EXPECT_NE(g_Log.GetText().find("offers no encrypted connection"), std::string::npos);
}

TEST_F(SmtpServer, AnUntrustedCertificateIsRefused) {
  qmtest::Peer peer;
  ASSERT_TRUE(peer.Start("smtp", m_Dir));
  SetMakerValue("CrashReportMailServer", "127.0.0.1:" + std::to_string(peer.port()));
  // The peer's certificate comes from the test authority and does not chain to rogue.pem. The last
  // argument must be 1 because the variable is already set.
  setenv("QUELLMOOR_TEST_CA_FILE", (m_Dir + "/rogue.pem").c_str(), 1);
  CSmtpMail mail;
  mail.SetRecipient("crash@brimwick.example");
  mail.SetSubject("Crash report data");
  EXPECT_FALSE(mail.Send());
  peer.Stop();
  EXPECT_FALSE(qmtest::Exists(m_Dir + "/mail-1.eml"));
}

}  // namespace
