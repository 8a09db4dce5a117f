// The least of WTL's application support, header-only: CMessageFilter,
// CIdleHandler, CMessageLoop and CAppModule (one message loop per thread).
#pragma once
#include <windows.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

class CMessageFilter {
 public:
  // True when the message was taken care of and must not be dispatched.
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

class CIdleHandler {
 public:
  // Idle work while the queue is empty; its result is not examined.
  virtual BOOL OnIdle() = 0;
};

class CMessageLoop {
 public:
  virtual ~CMessageLoop() = default;
  BOOL AddMessageFilter(CMessageFilter* filter) { return filters_.push_back(filter), TRUE; }
  BOOL AddIdleHandler(CIdleHandler* handler) { return idle_.push_back(handler), TRUE; }

  // Peeks for idle work, then gets, translates and dispatches until WM_QUIT;
  // its wParam.
  int Run() {
    bool doIdle = true;
    int idleCount = 0;
    for (;;) {
      while (doIdle && !PeekMessageA(&m_msg, nullptr, 0, 0, PM_NOREMOVE))
        if (!OnIdle(idleCount++)) doIdle = false;
      BOOL got = GetMessageA(&m_msg, nullptr, 0, 0);
      if (got == -1) continue;
      if (!got) break;
      if (!PreTranslateMessage(&m_msg)) {
        TranslateMessage(&m_msg);
        DispatchMessageA(&m_msg);
      }
      if (IsIdleMessage(&m_msg)) {
        doIdle = true;
        idleCount = 0;
      }
    }
    return (int)m_msg.wParam;
  }

  MSG m_msg{};

 protected:
  virtual BOOL PreTranslateMessage(MSG* msg) {
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it)
      if ((*it)->PreTranslateMessage(msg)) return TRUE;
    return FALSE;
  }
  // Idle handlers run once each time the queue runs empty.
  virtual BOOL OnIdle(int) {
    for (CIdleHandler* h : idle_) h->OnIdle();
    return FALSE;
  }
  static BOOL IsIdleMessage(const MSG* msg) {
    return msg->message != WM_MOUSEMOVE && msg->message != WM_PAINT && msg->message != WM_TIMER;
  }

 private:
  std::vector<CMessageFilter*> filters_;
  std::vector<CIdleHandler*> idle_;
};

class CAppModule {
 public:
  HRESULT Init(void* objectMap, HINSTANCE instance, const GUID* libId = nullptr) {
    (void)objectMap;
    (void)libId;
    m_hInst = instance;
    return S_OK;
  }
  void Term() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_loops.clear();
  }
  HINSTANCE GetModuleInstance() const { return m_hInst; }

  // The calling thread's loop.
  BOOL AddMessageLoop(CMessageLoop* loop) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loops.emplace(std::this_thread::get_id(), loop).second ? TRUE : FALSE;
  }
  BOOL RemoveMessageLoop() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loops.erase(std::this_thread::get_id()) ? TRUE : FALSE;
  }
  CMessageLoop* GetMessageLoop() {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_loops.find(std::this_thread::get_id());
    return it == m_loops.end() ? nullptr : it->second;
  }

 private:
  HINSTANCE m_hInst = nullptr;
  std::mutex m_lock;
  std::map<std::thread::id, CMessageLoop*> m_loops;
};
