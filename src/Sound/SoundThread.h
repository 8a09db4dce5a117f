// Worker threads of the streams and the DirectShow player. A thread is
// created suspended and only ever suspends itself; a resume is a permit, so a
// resume that arrives just before the thread suspends itself is not lost.
// Halt() asks the thread to end at its next suspension or pause and joins it.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

template <int N>
class CThreadT {
 public:
  CThreadT() = default;
  virtual ~CThreadT() { Halt(); }
  CThreadT(const CThreadT&) = delete;
  CThreadT& operator=(const CThreadT&) = delete;

  virtual std::thread::native_handle_type GetHandle() { return m_Thread.native_handle(); }
  DWORD GetThreadId() const { return m_ThreadId; }

  // Called on the thread itself: waits for a permit (or a halt request).
  void Suspend() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cond.wait(lock, [&] { return m_Permit || m_Halt; });
    m_Permit = false;
  }
  void Resume() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Permit = true;
    }
    m_Cond.notify_all();
  }
  // A pause that a halt request cuts short.
  void Pause(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_Halt.load(); });
  }
  bool HaltRequested() const { return m_Halt.load(); }
  // Ends the thread where it touches nothing: at a suspension, a pause or the
  // top of its loop. Safe to call more than once.
  void Halt() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Halt = true;
    }
    m_Cond.notify_all();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
  }
  // There is no forced end of a thread here: Terminate halts it as above.
  void Terminate() { Halt(); }
  // Exit code once the thread has ended; STILL_ACTIVE before.
  DWORD GetExitCode() const { return m_Done ? m_ExitCode.load() : STILL_ACTIVE; }
  bool HasEnded() const { return m_Done.load(); }

 protected:
  std::thread m_Thread;
  DWORD m_ThreadId = 0;
  std::mutex m_Mutex;
  std::condition_variable m_Cond;
  bool m_Permit = false;
  std::atomic<bool> m_Halt{false};
  std::atomic<bool> m_Done{false};
  std::atomic<DWORD> m_ExitCode{0};
};

// Runs T::Run() on a thread that starts suspended: Run begins only after the
// first Resume().
template <class T>
class CThreadImpl : public CThreadT<1> {
 public:
  CThreadImpl() {
    static std::atomic<DWORD> s_NextId{1};
    m_ThreadId = s_NextId++;
    m_Thread = std::thread([this] {
      Suspend();
      if (!HaltRequested()) m_ExitCode = static_cast<T*>(this)->Run();
      m_Done = true;
    });
  }
  // The derived object must call Halt() in its own destructor, before its
  // members go; this is the last resort.
  ~CThreadImpl() override { Halt(); }
};
