/*
 * Writes a minidump of the running test process without any exception and reads it back. The dump
 * must hold the calling thread, its stack, the process id and a stream supplied by the caller, and
 * must have no exception stream.
 */
#include <windows.h>
#include <dbghelp.h>

#include <gtest/gtest.h>

#include "DumpReader.h"
#include "Peers.h"
#include "TestHome.h"

namespace {

TEST(MiniDump, AWriteWithoutExceptionHoldsTheCallersThreadAndUserStreams) {
  std::string path = qmtest::MakeTempDir("dump") + "/self.dmp";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // An array, so sizeof includes the terminating zero: 17 bytes, and the comparison below expects
  // all of them.
  char note[] = "user stream text";
  MINIDUMP_USER_STREAM stream{CommentStreamA, sizeof(note), note};
  MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};
  // Its address stands for this stack frame and is looked up in the dumped range at the end.
  int marker = 0;
  ASSERT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, nullptr, &streams,
                                nullptr));
  CloseHandle(file);
  // Another process id must be refused. The handle is already closed, so the dump read below is
  // the one from the first call.
  EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file, MiniDumpNormal, nullptr,
                                 nullptr, nullptr));

  qmtest::Dump dump;
  dump.bytes = qmtest::ReadWholeFile(path);
  ASSERT_TRUE(dump.Parse());
  EXPECT_FALSE(dump.streams.count(ExceptionStream));
  ASSERT_TRUE(dump.streams.count(CommentStreamA));
  EXPECT_EQ(dump.bytes.substr(dump.streams[CommentStreamA].Rva, sizeof(note)), std::string(note, sizeof(note)));
  MINIDUMP_MISC_INFO misc;
  ASSERT_TRUE(dump.At(dump.streams[MiscInfoStream].Rva, &misc));
  EXPECT_EQ(misc.ProcessId, GetCurrentProcessId());
  MINIDUMP_THREAD th;
  // The 4 bytes skipped are the thread count.
  ASSERT_TRUE(dump.At(dump.streams[ThreadListStream].Rva + 4, &th));
  EXPECT_EQ(th.ThreadId, GetCurrentThreadId());
  // This frame's stack is part of the dumped memory.
  auto here = reinterpret_cast<uintptr_t>(&marker);
  EXPECT_LE(th.Stack.StartOfMemoryRange, here);
  EXPECT_GT(th.Stack.StartOfMemoryRange + th.Stack.Memory.DataSize, here);
}

}  // namespace
