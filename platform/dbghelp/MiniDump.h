// The minidump writer behind MiniDumpWriteDump, on any byte sink. It uses no
// heap and only async-signal-safe calls, so a crash handler may run it.
#pragma once
#include <dbghelp.h>

#include <cstddef>

namespace qmdump {

// Returns false when the bytes could not be written.
typedef bool (*WriteFn)(void* sink, const void* data, size_t size);

struct Input {
  DWORD threadId = 0;
  const EXCEPTION_RECORD* exception = nullptr;  // null: no exception stream
  const CONTEXT* context = nullptr;             // the dumped thread's registers
  const MINIDUMP_USER_STREAM_INFORMATION* userStreams = nullptr;
};

bool Write(const Input& in, WriteFn write, void* sink);

// The calling thread's registers, as the dump keeps them.
void CaptureContext(CONTEXT* out);

}  // namespace qmdump
