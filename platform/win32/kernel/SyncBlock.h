// The state of one event or mutex as it lies in memory; for a named object,
// in the file of its name in the per-user runtime folder, shared through
// mmap by every process that has it open.
#pragma once
#include <pthread.h>

#include <cstdint>

namespace qmk {

constexpr uint32_t kSyncBlockMagic = 0x514D4F43;  // "QMOC" (blocks of "QMOB" had a condition variable)
constexpr int kSyncBlockHolders = 128;

// A process with handles to the object; start tells a reused process id.
struct SyncHolder {
  int32_t pid;
  uint32_t count;
  uint64_t start;
};

struct SyncBlock {
  uint32_t magic;
  uint32_t kind;  // Object::kEvent or Object::kMutex
  uint32_t manualReset;
  uint32_t signaled;     // the event's state, and the futex word its waiters sleep on
  pthread_mutex_t mutex;  // the mutex object (robust, recursive, process-shared)
  SyncHolder holders[kSyncBlockHolders];
};

}  // namespace qmk
