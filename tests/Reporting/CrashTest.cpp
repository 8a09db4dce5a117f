/*
 * Crashes a real child process in several ways and checks what it leaves behind: exit code,
 * minidump, restart marker and mailed report. RunChild starts the child with extra environment
 * variables and polls until it ends. The Crash fixture gives each test its own folder and marker
 * path, but the dump path and the registry are shared, so tests remove old dumps and clear the
 * stored report day themselves. A marker file shows that the player was restarted.
 */
#include <windows.h>
#include <dbghelp.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "DumpReader.h"
#include "Peers.h"
#include "Reporting/CrashHandler.h"
#include "Reporting/ReportingSettings.h"
#include "TestHome.h"
#include "Utils/Registry.h"

extern char** environ;

namespace {

const char kName[] = "Quellmoor 3D Screensaver";

// The dump path comes in Windows form, while lstat, unlink and symlink need the native one. A path
// that cannot be converted is returned unchanged.
std::string Native(const std::string& path) {
  char buffer[4096];
  return QmNativePath(path.c_str(), buffer, sizeof(buffer)) ? buffer : path;
}

// Runs the crash child with extra environment; returns its wait status (-1:
// hung, killed after timeoutMs). With termWhen, SIGTERM is sent as soon as
// that file exists; *endedMs is the time from start (or from SIGTERM) to end.
int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env, int timeoutMs = 60000,
             const std::string& termWhen = "", long* endedMs = nullptr) {
  std::vector<std::string> all = {QM_CRASH_CHILD};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers refer into the strings of the vector above, so that vector must not change from
  // here until the spawn; the same holds for the environment below.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The extra variables come before the inherited ones, so a lookup that takes the first match
  // finds the test's value when a name occurs twice.
  std::vector<std::string> envStrings(env);
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::milliseconds(timeoutMs);
  // Without a file to wait for, this is true from the start and no SIGTERM is sent.
  bool termed = termWhen.empty();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (!termed && qmtest::Exists(termWhen)) {
      kill(pid, SIGTERM);
      termed = true;
      // Only the measured time restarts here; the overall limit still runs from the launch.
      start = std::chrono::steady_clock::now();
    }
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // Collects the killed child so that it does not stay behind as a zombie. The caller's
      // endedMs is left untouched in this case.
      waitpid(pid, &status, 0);
      return -1;
    }
    // The polling step also limits precision: a measured time can be about 20 ms too long.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (endedMs)
    *endedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return status;
}

void SetReportDay(const std::string& day) {
  std::string key = std::string(Reporting::kMakerKey) + "\\" + kName;
  // An empty day deletes the value, which lets the next crash offer a report. If the key does not
  // exist there is nothing to delete.
  if (day.empty()) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
      RegDeleteValueA(k, "LastErrorReportTime");
      RegCloseKey(k);
    }
    return;
  }
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "LastErrorReportTime", day, true)));
}

class Crash : public ::testing::Test {
 protected:
  // The folder is new for each test, but the dump path is not, so an old dump is removed before it
  // could pass for the new one.
  void SetUp() override {
    g_ScreensaverName = kName;
    m_Dir = qmtest::MakeTempDir("crash");
    m_Marker = m_Dir + "/restarted";
    m_Dump = Native(CrashDumpPath());
    ::unlink(m_Dump.c_str());
  }
  int Crash_(const char* mode = "crash") { return RunChild({mode}, {"QM_CHILD_MARKER=" + m_Marker}); }
  std::string m_Dir, m_Marker, m_Dump;
};

TEST_F(Crash, ACrashLeavesAMinidumpThatParsesAndRestartsThePlayer) {
  // A stored day other than today's must not hold back the restart.
  SetReportDay("010100");
  int status = Crash_();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);

  struct ::stat st;
  // Uses lstat so that a symbolic link at the path would be seen as a link and fail the regular
  // file check.
  ASSERT_EQ(::lstat(m_Dump.c_str(), &st), 0) << m_Dump;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  qmtest::Dump dump;
  dump.bytes = qmtest::ReadWholeFile(m_Dump);
  ASSERT_TRUE(dump.Parse());
  // Checked first because the lookups below use operator[], which would quietly add an empty entry
  // for a stream that is absent.
  for (uint32_t type : {SystemInfoStream, MiscInfoStream, ExceptionStream, ThreadListStream, ModuleListStream,
                        MemoryListStream})
    EXPECT_TRUE(dump.streams.count(type)) << "stream " << type;

  MINIDUMP_SYSTEM_INFO si;
  ASSERT_TRUE(dump.At(dump.streams[SystemInfoStream].Rva, &si));
  EXPECT_EQ(si.ProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(si.PlatformId, static_cast<ULONG32>(MINIDUMP_PLATFORM_LINUX));
  EXPECT_NE(dump.String(si.CSDVersionRva).find("Linux"), std::string::npos);

  MINIDUMP_EXCEPTION_STREAM ex;
  ASSERT_TRUE(dump.At(dump.streams[ExceptionStream].Rva, &ex));
  EXPECT_EQ(ex.ExceptionRecord.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
  // The two parameters of an access violation are the kind of access and the address touched, here
  // 0x10.
  ASSERT_EQ(ex.ExceptionRecord.NumberParameters, 2u);
  EXPECT_EQ(ex.ExceptionRecord.ExceptionInformation[0], 1u);  // a write
  EXPECT_EQ(ex.ExceptionRecord.ExceptionInformation[1], 0x10u);
  CONTEXT ctx;
  // The size is compared before the context is read, so a shorter record cannot be taken for a
  // full one.
  ASSERT_EQ(ex.ThreadContext.DataSize, sizeof(CONTEXT));
  ASSERT_TRUE(dump.At(ex.ThreadContext.Rva, &ctx));
  // Equal addresses show that the saved registers are those at the fault and not those of the
  // handler.
  EXPECT_EQ(ctx.Rip, ex.ExceptionRecord.ExceptionAddress);
  EXPECT_TRUE(ctx.ContextFlags & CONTEXT_INTEGER);

  uint32_t threads = 0;
  MINIDUMP_THREAD th;
  ASSERT_TRUE(dump.At(dump.streams[ThreadListStream].Rva, &threads));
  ASSERT_EQ(threads, 1u);
  // List streams start with a 32-bit count, so the first entry is 4 bytes in. The thread, memory
  // and module lists are all read this way.
  ASSERT_TRUE(dump.At(dump.streams[ThreadListStream].Rva + 4, &th));
  EXPECT_EQ(th.ThreadId, ex.ThreadId);
  // The thread entry points to the same context record as the exception.
  EXPECT_EQ(th.ThreadContext.Rva, ex.ThreadContext.Rva);
  // The stack pointer must lie inside the saved range, from its start up to but not including its
  // end.
  EXPECT_LE(th.Stack.StartOfMemoryRange, ctx.Rsp);
  EXPECT_GT(th.Stack.StartOfMemoryRange + th.Stack.Memory.DataSize, ctx.Rsp);
  // The stack bytes at the stack pointer are in the file.
  ASSERT_LE(th.Stack.Memory.Rva + uint64_t(th.Stack.Memory.DataSize), dump.bytes.size());

  uint32_t ranges = 0;
  MINIDUMP_MEMORY_DESCRIPTOR mem;
  ASSERT_TRUE(dump.At(dump.streams[MemoryListStream].Rva, &ranges));
  ASSERT_EQ(ranges, 1u);
  ASSERT_TRUE(dump.At(dump.streams[MemoryListStream].Rva + 4, &mem));
  // The single memory range is the crashed thread's stack.
  EXPECT_EQ(mem.StartOfMemoryRange, th.Stack.StartOfMemoryRange);

  uint32_t modules = 0;
  ASSERT_TRUE(dump.At(dump.streams[ModuleListStream].Rva, &modules));
  bool sawChild = false, sawLibc = false, childHasRip = false;
  for (uint32_t i = 0; i < modules; ++i) {
    MINIDUMP_MODULE m;
    ASSERT_TRUE(dump.At(dump.streams[ModuleListStream].Rva + 4 + i * sizeof(MINIDUMP_MODULE), &m));
    std::string name = dump.String(m.ModuleNameRva);
    if (name == QM_CRASH_CHILD) {
      sawChild = true;
      // The end of an image is exclusive: an address equal to base plus size belongs to what
      // follows.
      childHasRip = ctx.Rip >= m.BaseOfImage && ctx.Rip < m.BaseOfImage + m.SizeOfImage;
    }
    sawLibc = sawLibc || name.find("libc.so") != std::string::npos;
  }
  EXPECT_TRUE(sawChild);
  EXPECT_TRUE(childHasRip);  // the fault is in the child's own code
  EXPECT_TRUE(sawLibc);

  ASSERT_TRUE(qmtest::WaitForFile(m_Marker, 20000));
  std::string line;
  // The marker can exist before its text is written, so an empty file is read again, up to 100
  // times 20 ms or about 2 seconds.
  for (int i = 0; i < 100 && line.empty(); ++i) {
    line = qmtest::ReadWholeFile(m_Marker);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(line.find("/SHOWEXCEPTION"), std::string::npos) << line;
}

// Whatever the crash path meets, the process ends within seconds with the
// exit code of a crash: a fault inside the allocator (whose lock the crashed
// thread holds) still gets its dump and restart; a filter that hangs is ended
// by the stall alarm, or at once by SIGTERM; a fault inside the filter ends it.
TEST_F(Crash, EveryCrashEndsWithinSecondsWithTheCrashExitCode) {
  struct Case {
    const char* mode;
    bool term;      // SIGTERM once the filter runs
    long withinMs;  // from start, or from SIGTERM
    bool dump;
  } cases[] = {
      {"alloc", false, 5000, true},
      {"stuck", false, 5000, false},
      {"stuck", true, 1000, false},
      {"refault", false, 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.term ? " + SIGTERM" : ""));
    // Clears the day and the files of the previous case, so that a leftover marker or dump cannot
    // satisfy this one.
    SetReportDay("");
    ::unlink(m_Dump.c_str());
    ::unlink(m_Marker.c_str());
    ::unlink((m_Marker + ".stuck").c_str());
    long ms = 0;
    // The 10 second limit is longer than each withinMs, so a slow child fails on its time while a
    // hung one fails as -1.
    int status = RunChild({c.mode}, {"QM_CHILD_MARKER=" + m_Marker}, 10000, c.term ? m_Marker + ".stuck" : "", &ms);
    ASSERT_NE(status, -1) << "still running after 10 s";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_LT(ms, c.withinMs);
    // For the cases without a dump only the exit code and the time are checked.
    if (!c.dump) continue;
    qmtest::Dump dump;
    dump.bytes = qmtest::ReadWholeFile(m_Dump);
    ASSERT_TRUE(dump.Parse());
    MINIDUMP_EXCEPTION_STREAM ex;
    ASSERT_TRUE(dump.At(dump.streams[ExceptionStream].Rva, &ex));
    EXPECT_EQ(ex.ExceptionRecord.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_TRUE(qmtest::WaitForFile(m_Marker, 20000));  // restarted
  }
}

TEST_F(Crash, AReportSentTodayOnlyLeavesTheDump) {
  // Stores today's day in the registry, which the child processes below then find.
  OnCrashReportSent();
  std::string day;
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, std::string(Reporting::kMakerKey) + "\\" + kName,
                                           "LastErrorReportTime", &day, true)));
  EXPECT_EQ(day.size(), 6u);
  for (const char* mode : {"crash", "fatal"}) {
    int status = Crash_(mode);
    ASSERT_TRUE(WIFEXITED(status)) << mode;
    EXPECT_EQ(WEXITSTATUS(status), 1) << mode;
  }
  EXPECT_TRUE(qmtest::Exists(m_Dump));
  // A restart would have been started before the child ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(qmtest::Exists(m_Marker));
  SetReportDay("");
}

TEST_F(Crash, ALinkPlantedAtTheDumpPathIsNotFollowed) {
  SetReportDay("");
  std::string victim = m_Dir + "/victim";
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // child runs.
  std::ofstream(victim) << "keep";
  // With the link in place, a dump written through it would overwrite the victim's text.
  ASSERT_EQ(::symlink(victim.c_str(), m_Dump.c_str()), 0);
  int status = Crash_();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(qmtest::ReadWholeFile(victim), "keep");
  // No dump, but the report is still offered.
  EXPECT_TRUE(qmtest::WaitForFile(m_Marker, 20000));
  ::unlink(m_Dump.c_str());
}

// The restarted player offers the report: "Send Error Report" mails the log
// (from LogsRootDir) and the dump and stores the day; "Don't send" does neither.
TEST_F(Crash, TheRestartedPlayerMailsTheLogAndTheDumpOnlyWhenAskedTo) {
  SetReportDay("");
  // The authority file is handed to the child through env below; this process does not need to
  // trust it.
  ASSERT_TRUE(qmtest::MakeCertificates(m_Dir));
  qmtest::Peer smtp;
  ASSERT_TRUE(smtp.Start("smtp", m_Dir));
  const std::string key = Reporting::kMakerKey;
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "CrashReportMailServer",
                                            "localhost:" + std::to_string(smtp.port()), true)));
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "LogsRootDir", m_Dir, true)));
  std::ofstream(m_Dir + "/" + kName + ".log") << "the log\n";
  // Any bytes will do, as the report attaches the file without parsing it.
  std::ofstream(m_Dump, std::ios::binary) << "MDMP dump bytes";
  const std::vector<std::string> env = {"QM_CHILD_SHOW=1", "QUELLMOOR_TEST_CA_FILE=" + m_Dir + "/ca.pem",
                                        "no_proxy=*"};

  std::vector<std::string> dontSend = env;
  // 200 is the "Don't send" button; without this variable the dialog takes its default.
  dontSend.push_back("QUELLMOOR_DIALOG_ANSWER=200");
  int status = RunChild({"/SHOWEXCEPTION"}, dontSend);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string day;
  // The value was deleted at the start, so a failing read proves that declining stored no day.
  EXPECT_TRUE(FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, key + "\\" + kName, "LastErrorReportTime", &day, true)));

  status = RunChild({"/SHOWEXCEPTION"}, env);  // the default button sends
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  ASSERT_TRUE(qmtest::WaitForFile(m_Dir + "/mail-1.eml", 20000));
  // Had the declined run mailed too, the second run would have produced a second mail.
  EXPECT_FALSE(qmtest::Exists(m_Dir + "/mail-2.eml"));
  std::string mail = qmtest::ReadWholeFile(m_Dir + "/mail-1.eml");
  EXPECT_NE(mail.find("To: <crash-reports@brimwick.example>\r\n"), std::string::npos) << mail;
  // The display name keeps its spaces, while the address has underscores in their place.
  EXPECT_NE(mail.find("From: Quellmoor 3D Screensaver <Quellmoor_3D_Screensaver@brimwick.example>\r\n"),
            std::string::npos) << mail;
  EXPECT_NE(mail.find("Subject: Crash report data\r\n"), std::string::npos);
  // The attachments are base64: the 8 bytes of "the log" and its newline give 12 characters with
  // one "=", the 15 bytes of the dump give 20 without padding.
  size_t log = mail.find("filename=\"Quellmoor 3D Screensaver.txt\"\r\n\r\ndGhlIGxvZwo=\r\n");
  size_t dump = mail.find("filename=\"minidump.dmp\"\r\n\r\nTURNUCBkdW1wIGJ5dGVz\r\n");
  EXPECT_NE(log, std::string::npos) << mail;
  EXPECT_NE(dump, std::string::npos) << mail;
  EXPECT_LT(log, dump);
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, key + "\\" + kName, "LastErrorReportTime", &day, true)));
  EXPECT_EQ(day.size(), 6u);
  SetReportDay("");
  // Goes back to the default log folder for the tests that follow.
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "LogsRootDir", "", true)));
  ::unlink(m_Dump.c_str());
}

}  // namespace
