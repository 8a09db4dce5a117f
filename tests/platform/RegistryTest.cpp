/*
 * Drives the registry calls against hive files on disk, both through the API and by writing hive
 * text directly. A file is a header line, K lines naming a key, V lines with name, type and hex
 * data for the key above them, and END. Query, Set and Create keep the API calls short, and
 * StderrOf captures the damage messages printed when a hive is loaded. Helper processes act as a
 * second writer, which shows whether changes are merged, noticed and signalled across processes.
 * Tests that plant a file replace the hive before they open a key in it.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestChild.h"
#include "TestHome.h"

namespace {

std::string HiveFile(const char* name) { return qmtest::HomeDir() + "/config/registry/" + name; }

// A key path of `depth` levels named k0\k1\...
std::string DeepPath(int depth) {
  std::string path;
  for (int i = 0; i < depth; ++i) path += (i ? "\\k" : "k") + std::to_string(i);
  return path;
}

// Every error reads as "<missing>", including a value longer than the 256-byte buffer. The string
// is built from the returned size, so zero bytes inside the data are kept.
std::string Query(HKEY key, const char* name, DWORD* typeOut = nullptr) {
  char buf[256];
  DWORD size = sizeof buf, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
    return "<missing>";
  if (typeOut) *typeOut = type;
  return std::string(buf, size);
}

void Set(HKEY key, const char* name, const std::string& data, DWORD type = REG_SZ) {
  // The stored size leaves out the terminator, so Query gives back exactly the bytes passed in. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

HKEY Create(HKEY root, const char* sub) {
  // Stays null when the call fails, so the caller never gets an uninitialised handle.
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, sub, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

// Captures what the layer writes to stderr while f runs.
template <class F>
std::string StderrOf(F f) {
  // Sends out earlier text first, so it goes to the real stderr and not into the capture.
  std::fflush(stderr);
  std::string path = qmtest::MakeTempDir("err") + "/stderr.txt";
  int saved = dup(2);
  FILE* out = std::fopen(path.c_str(), "w");
  // Swapping the descriptor itself catches both stdio output and direct writes. f must return
  // normally, because an exception would leave stderr pointing at the file.
  dup2(fileno(out), 2);
  f();
  // Must come before the descriptor is put back, or text still buffered would miss the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(out);
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Registry, ValuesKeepTheirBytesTypesAndCase) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Brimwick\\Quellmoor 3D Screensaver");
  // The explicit length is needed because the first byte is zero. Line breaks, percent, backslash
  // and equals are bytes that a line-based text file cannot store as they are without confusing
  // its own syntax.
  const std::string binary("\0\1 \n\r%\\=\xff end", 12);
  Set(key, "ShowFPS", "2: 1");
  Set(key, "Blob", binary, REG_BINARY);
  Set(key, "Empty", "");
  Set(key, "With Blank", "3: x\ty");
  DWORD type = 0;
  EXPECT_EQ(Query(key, "showfps", &type), "2: 1");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Query(key, "BLOB", &type), binary);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(Query(key, "Empty"), "");
  EXPECT_EQ(Query(key, "Missing"), "<missing>");
  // Size queries and a buffer that is too small.
  DWORD size = 0;
  // Without a data buffer the call only reports the size and succeeds.
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, binary.size());
  BYTE small[4];
  size = sizeof small;
  // A short buffer gives an error, yet size still comes back as the full length, so a caller can
  // allocate and try again.
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, binary.size());
  // Enumeration: values in the order they were set; names keep their case.
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 4u);
  char name[2048];
  BYTE data[2048];
  // Both sizes are input and output: buffer size going in, length coming out. That is why nameSize
  // is set again before the next call.
  DWORD nameSize = sizeof name, dataSize = sizeof data;
  // Index 3 is the fourth value set above.
  EXPECT_EQ(RegEnumValueA(key, 3, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
  EXPECT_STREQ(name, "With Blank");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), dataSize), "3: x\ty");
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 4, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // Names match without regard to case here too; the second try shows that the value is really
  // gone.
  EXPECT_EQ(RegDeleteValueA(key, "empty"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "empty"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Keys: opened in any case, listed in order, deleted leaf first.
  HKEY sub = Create(HKEY_LOCAL_MACHINE, "Software\\Brimwick\\Zeta");
  RegCloseKey(sub);
  HKEY parent;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\brimwick", 0, KEY_READ | KEY_WOW64_64KEY, &parent),
            ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyA(parent, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Quellmoor 3D Screensaver");
  EXPECT_EQ(RegEnumKeyA(parent, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Zeta");
  EXPECT_EQ(RegEnumKeyA(parent, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  // Three bytes cannot hold the name, which gives a different error from running past the last
  // key.
  EXPECT_EQ(RegEnumKeyA(parent, 0, name, 3), ERROR_MORE_DATA);
  // The handle was opened for reading only, and the rights asked for at opening are enforced.
  EXPECT_EQ(RegSetValueExA(parent, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 1), ERROR_ACCESS_DENIED);
  // A key that still has subkeys is not deleted, so the leaf has to go first.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Brimwick"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(parent, "zeta"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brimwick\\Zeta", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  RegCloseKey(parent);
  // The hive is a private file.
  struct stat st;
  // lstat does not follow links, so the mode checked is that of the entry itself.
  ASSERT_EQ(::lstat(HiveFile("HKEY_LOCAL_MACHINE.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat((qmtest::HomeDir() + "/config/registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Registry, AnotherProcessWriteIsSeenThroughAnOpenKeyAndNotified) {
  HKEY key = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop");
  Set(key, "WallPaper", "old.bmp");
  HKEY watched;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ | KEY_NOTIFY, &watched),
            ERROR_SUCCESS);
  // An auto-reset event: each successful wait clears it, so a later wait can only succeed on a new
  // signal.
  HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The last argument makes the call return at once and signal the event later. The wait of 0 ms
  // below shows that arming alone does not signal.
  ASSERT_EQ(RegNotifyChangeKeyValue(watched, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(qmtest::RunChild("regset \"Control Panel\\Desktop\" WallPaper new.bmp"), 0u);
  // watched was opened before the other process wrote, so the read must pick up the changed file
  // and not answer from what was loaded earlier.
  EXPECT_EQ(Query(watched, "WallPaper"), "new.bmp");
  // One registration gives one signal, so the watch has to be armed again after this.
  EXPECT_EQ(WaitForSingleObject(changed, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  // A write to another key does not wake a re-armed watch.
  ASSERT_EQ(RegNotifyChangeKeyValue(watched, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE), ERROR_SUCCESS);
  ASSERT_EQ(qmtest::RunChild("regset \"Software\\Other\" A b"), 0u);
  // The time has to run out for the test to pass. The registration stays armed and is used up by
  // the write below, which comes from this process through another handle.
  EXPECT_EQ(WaitForSingleObject(changed, 700), static_cast<DWORD>(WAIT_TIMEOUT));
  Set(key, "WallPaper", "mine.bmp");
  EXPECT_EQ(WaitForSingleObject(changed, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  RegCloseKey(watched);
  RegCloseKey(key);
  CloseHandle(changed);
}

TEST(Registry, WritersInTwoProcessesLoseNothing) {
  // Started without waiting, so its 60 writes can overlap with the 60 made here. Both sides use
  // different value names in the same key.
  HANDLE child = qmtest::StartChild("regmany \"Software\\Race\" child 60");
  ASSERT_NE(child, nullptr);
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Race");
  for (int i = 0; i < 60; ++i) Set(key, ("parent" + std::to_string(i)).c_str(), "v");
  ASSERT_EQ(WaitForSingleObject(child, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Starts at 1, so a failed query is not mistaken for success.
  DWORD code = 1;
  GetExitCodeProcess(child, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(child);
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 60 from each side. A writer that saved its own older copy without merging would wipe out
  // values of the other, and the count would fall short.
  EXPECT_EQ(values, 120u);
  EXPECT_EQ(Query(key, "child59"), "v");
  EXPECT_EQ(Query(key, "parent59"), "v");
  RegCloseKey(key);
}

TEST(Registry, DamagedHivesKeepWhatCanBeReadAndNeverCrash) {
  // goodValue says whether the value Good, whose hex 6f6b is "ok", must survive the damage. The
  // bad lines include an invalid escape, a type too large for 32 bits, an odd number of hex digits
  // and a name with nothing after it. Such a line costs only itself, and a missing header or END
  // does not cost the values that can be read.
  struct Case {
    const char* what;
    std::string text;
    bool goodValue;
  } cases[] = {
      {"garbage", "QMREG 1\nK Software\\Brimwick\nV :Good 1 =6f6b\n\x01\x02 garbage here\nV :Bad 1 =zz\nEND\n", true},
      {"truncated", "QMREG 1\nK Software\\Brimwick\nV :Good 1 =6f6b\nV :Cut 1 =61", true},
      {"noise", std::string("\x7f" "ELF\0\0\0 binary", 13), false},
      {"bad escapes", "QMREG 1\nK Software\\Brimwick\nV :Good 1 =6f6b\nK Soft%\nV :%4 1 =\nV :%zz 4 =00\n"
                      "V :x 99999999999 =00\nV :y 1 =abc\nV :z\nEND\n", true},
      {"no header", "K Software\\Brimwick\nV :Good 1 =6f6b\nEND\n", true},
      // Deeper than a program writes: refused before a save could recurse or grow with depth squared.
      {"deep key", "QMREG 1\nK Software\\Brimwick\nV :Good 1 =6f6b\nK " + DeepPath(257) + "\nEND\n", true},
      {"very deep key", "QMREG 1\nK Software\\Brimwick\nV :Good 1 =6f6b\nK " + DeepPath(30000) + "\nEND\n", true},
  };
  const std::string file = HiveFile("HKEY_LOCAL_MACHINE.reg");
  // The test may run alone, before any registry call has created the folder.
  std::filesystem::create_directories(qmtest::HomeDir() + "/config/registry");
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    std::ofstream(file, std::ios::binary) << c.text;
    std::string value;
    // The open has to happen inside the capture, because that is when the planted file is read and
    // the damage reported.
    std::string err = StderrOf([&] {
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brimwick", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        value = Query(key, "Good");
        RegCloseKey(key);
      }
    });
    EXPECT_NE(err.find("registry file " + file + " is damaged"), std::string::npos) << c.what << ": " << err;
    // For the noise row the key does not exist, so the open fails and value stays empty.
    EXPECT_EQ(value, c.goodValue ? "ok" : "") << c.what;
    // The damaged file is kept aside; the hive is usable again.
    size_t backups = 0;
    for (auto& e : std::filesystem::directory_iterator(qmtest::HomeDir() + "/config/registry"))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) ++backups;
    // Copies from earlier rows stay in the folder, so only a lower bound can be checked.
    EXPECT_GE(backups, 1u) << c.what;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Brimwick");
    Set(key, "After", "1");
    EXPECT_EQ(Query(key, "After"), "1");
    RegCloseKey(key);
    // The write above has replaced the planted text with a well-formed file, so opening the hive
    // again must print nothing.
    EXPECT_EQ(StderrOf([&] {
                HKEY k;
                RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &k);
                RegCloseKey(k);
              }),
              "");
  }
  // Unreadable: a folder where the file should be.
  std::filesystem::remove_all(file);
  // The folder has an entry inside, so it can neither be removed as an empty one nor be replaced
  // by renaming a file over it.
  std::filesystem::create_directories(file + "/inside");
  std::string err = StderrOf([&] {
    HKEY key;
    // The hive counts as empty, so the key is simply not found; creating it right after must still
    // work.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brimwick", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    key = Create(HKEY_LOCAL_MACHINE, "Software\\Brimwick");
    Set(key, "Fresh", "1");
    RegCloseKey(key);
  });
  EXPECT_NE(err.find("is damaged (not a regular file)"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(Registry, KeysStopAtTheDepthLimitAndASaveGrowsWithTheHiveOnly) {
  const std::string file = HiveFile("HKEY_LOCAL_MACHINE.reg");
  std::filesystem::create_directories(qmtest::HomeDir() + "/config/registry");
  std::filesystem::remove_all(file);
  // 256 levels are read; a save writes the deepest key's path once, not every level's (256 * 256 / 2 names).
  const std::string text = "QMREG 1\nK " + DeepPath(256) + "\nV :Deep 1 =6f6b\nEND\n";
  std::ofstream(file, std::ios::binary) << text;
  HKEY deep = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeepPath(256).c_str(), 0, KEY_READ | KEY_SET_VALUE, &deep),
            ERROR_SUCCESS);
  EXPECT_EQ(Query(deep, "Deep"), "ok");
  Set(deep, "More", "1");
  // The new line for More with its one byte of data takes 14 bytes. The margin of 16 leaves no
  // room for even one extra key line.
  EXPECT_LE(std::filesystem::file_size(file), text.size() + 16);
  // No key below the limit is made, from the root or from a deep handle.
  HKEY made = nullptr;
  // deep sits at level 256, so a single name below it would be level 257. The limit counts from
  // the root, not from the handle.
  EXPECT_EQ(RegCreateKeyExA(deep, "below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DeepPath(257).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  // Neither refused call may hand out a handle.
  EXPECT_EQ(made, nullptr);
  RegCloseKey(deep);
  // A deeper key in the file is dropped and named; the rest is read.
  std::ofstream(file, std::ios::binary) << "QMREG 1\nK " << DeepPath(257) << "\nV :Deep 1 =6f6b\nK Software\nV :Good 1 =6f6b\nEND\n";
  std::string good;
  std::string err = StderrOf([&] {
    HKEY k;
    // Not even the first level of the dropped path exists, so a refused key leaves no half-built
    // chain of parents behind.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k0", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &k), ERROR_SUCCESS);
    good = Query(k, "Good");
    RegCloseKey(k);
  });
  EXPECT_NE(err.find("is damaged (a key deeper than 256 levels at line 2)"), std::string::npos) << err;
  EXPECT_EQ(good, "ok");
}

TEST(Registry, TempFilesOfDeadWritersGoWhenTheHiveIsOpened) {
  std::filesystem::create_directories(qmtest::HomeDir() + "/config/registry");
  // Provides the id of a process that has certainly ended. The waitpid matters, because a child
  // that was not reaped would still count as existing.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string base = HiveFile("HKEY_CURRENT_USER.reg") + ".tmp.";
  // The suffix is the writer's process id. The parent of this test is still running, so its file
  // must stay, and "notes" is no id at all, so that file is left alone as well.
  const std::string stale = base + std::to_string(dead), live = base + std::to_string(getppid()),
                    other = base + "notes";
  for (const std::string& f : {stale, live, other}) std::ofstream(f) << "QMREG 1\n";
  // The sweep happens on opening the hive, and a new process is sure to open it afresh.
  ASSERT_EQ(qmtest::RunChild("regset \"Software\\Sweep\" A b"), 0u);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
  // The sweep left these two in place, so they are removed by hand.
  std::filesystem::remove(live);
  std::filesystem::remove(other);
}

namespace qmk {
// A running count of name comparisons kept by the registry code. Earlier opens in this process may
// have added to it, so the test uses the difference around its own load.
extern size_t g_RegistryNameCompares;
}

TEST(Registry, LargeHivesLoadInLinearWorkAndOversizedOnesAreRefused) {
  const std::string file = HiveFile("HKEY_LOCAL_MACHINE.reg");
  std::filesystem::create_directories(qmtest::HomeDir() + "/config/registry");
  // 200,000 values in one key, the last line repeating an earlier name in other letter case.
  const int n = 200000;
  {
    std::string text = "QMREG 1\nK Software\\Big\n";
    // Odd numbers store the text "1" and even ones "0", so Value199999 must read as "1".
    for (int i = 0; i < n; ++i) text += "V :Value" + std::to_string(i) + " 1 =" + (i % 2 ? "31" : "30") + "\n";
    // The same name as Value7 in other case: it must replace that value with "99" and not add
    // another, which the count of n below confirms.
    text += "V :VALUE7 1 =3939\nEND\n";
    std::filesystem::remove_all(file);
    std::ofstream(file, std::ios::binary) << text;
  }
  size_t before = qmk::g_RegistryNameCompares;
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Big", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "value199999"), "1");
  EXPECT_EQ(Query(key, "Value7"), "99");
  // A list scan would compare each new name with every earlier one: about n*n/2.
  EXPECT_LE(qmk::g_RegistryNameCompares - before, 2 * static_cast<size_t>(n));
  DWORD values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  EXPECT_EQ(values, static_cast<DWORD>(n));
  // Enumeration keeps the file's order.
  char name[64];
  DWORD nameSize = sizeof name;
  // Index and number agree only if the repeated name kept its first position. Had Value7 moved to
  // the end, index 12345 would hold Value12346.
  ASSERT_EQ(RegEnumValueA(key, 12345, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Value12345");
  RegCloseKey(key);

  // A value over 1 MiB is neither written nor read.
  HKEY user = Create(HKEY_CURRENT_USER, "Software\\Big");
  // One byte over the limit, the smallest size that must be refused.
  std::string huge((1u << 20) + 1, 'x');
  EXPECT_EQ(RegSetValueExA(user, "Huge", 0, REG_BINARY, reinterpret_cast<const BYTE*>(huge.data()),
                           static_cast<DWORD>(huge.size())),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(user);
  struct Case {
    const char* what;
    const char* message;
  } cases[] = {{"value", "a value larger than 1 MiB"}, {"file", "larger than 64 MiB"}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    if (std::string(c.what) == "value") {
      std::ofstream out(file, std::ios::binary);
      // Each byte takes two hex digits, so the line needs twice as many characters to decode to 1
      // MiB and one byte. Only this value is dropped; Good before it is kept.
      out << "QMREG 1\nK Software\\Big\nV :Good 1 =6f6b\nV :Huge 3 =" << std::string(((1u << 20) + 1) * 2, 'a')
          << "\nEND\n";
    } else {
      std::ofstream(file, std::ios::binary) << "QMREG 1\n";
      // Extends the file to one byte over 64 MiB without writing the content out. A file of this
      // size is refused as a whole, so the key is not found and good stays empty.
      std::filesystem::resize_file(file, (64u << 20) + 1);
    }
    std::string good;
    std::string err = StderrOf([&] {
      HKEY k;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Big", 0, KEY_READ, &k) == ERROR_SUCCESS) {
        good = Query(k, "Good");
        EXPECT_EQ(Query(k, "Huge"), "<missing>") << c.what;
        RegCloseKey(k);
      }
    });
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(good, std::string(c.what) == "value" ? "ok" : "") << c.what;
  }
}
