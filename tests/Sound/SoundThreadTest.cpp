// The worker-thread template: created suspended, permit-based resume, halt.
#include <gtest/gtest.h>

#include <atomic>

#include "SoundFixtures.h"
#include "Sound/SoundThread.h"

namespace {

class Worker : public CThreadImpl<Worker> {
 public:
  ~Worker() override { Halt(); }
  DWORD Run() {
    m_Started = true;
    // The resume comes after the decision to suspend but before the
    // suspension itself: it must not be lost.
    while (!m_Resumed && !HaltRequested()) std::this_thread::yield();
    Suspend();
    m_PassedSuspend = true;
    while (!HaltRequested()) Pause(1000);
    return 7;
  }
  std::atomic<bool> m_Started{false}, m_Resumed{false}, m_PassedSuspend{false};
};

TEST(SoundThread, StartsOnlyWhenResumed) {
  Worker w;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(w.m_Started);
  w.Resume();
  EXPECT_TRUE(soundtest::WaitFor([&] { return w.m_Started.load(); }, 10.0));
}

TEST(SoundThread, ResumeBeforeSelfSuspendIsKept) {
  Worker w;
  w.Resume();
  ASSERT_TRUE(soundtest::WaitFor([&] { return w.m_Started.load(); }, 10.0));
  w.Resume();
  w.m_Resumed = true;
  EXPECT_TRUE(soundtest::WaitFor([&] { return w.m_PassedSuspend.load(); }, 10.0));
  w.Halt();  // cuts the long pause short
  EXPECT_TRUE(w.HasEnded());
  EXPECT_EQ(w.GetExitCode(), 7u);
}

TEST(SoundThread, HaltEndsASuspendedOrNeverStartedThread) {
  Worker never;
  never.Halt();
  EXPECT_TRUE(never.HasEnded());
  EXPECT_FALSE(never.m_Started);
}

}  // namespace
