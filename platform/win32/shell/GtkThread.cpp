/*
 * Keeps GTK on one thread while other threads hand it work. The first successful GtkAvailable call
 * makes its caller that thread and hooks PumpGtk into the message pump. RunOnGtkThread queues
 * tasks, which the hook runs in order. One lock guards the queue, the state and the done flags.
 */
#include "GtkThread.h"

#include <gtk/gtk.h>

#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "win32/user/PumpHooks.h"

namespace qmshell {
namespace {

struct Task {
  std::function<void()> work;
  bool done = false;
};

std::mutex g_lock;
std::condition_variable g_ran;
std::deque<std::shared_ptr<Task>> g_tasks;
std::thread::id g_gtkThread;
int g_state = 0;  // 0 not tried, 1 ready, -1 unavailable

// At most this many GTK dispatches per pump pass, so a busy GTK never holds
// the loop.
constexpr int kMaxDispatches = 64;

void PumpGtk() {
  if (!OnGtkThread()) return;
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      if (g_tasks.empty()) break;
      task = g_tasks.front();
      g_tasks.pop_front();
    }
    // Run without the lock, so a task may call OnGtkThread or queue more work.
    task->work();
    {
      std::lock_guard<std::mutex> lock(g_lock);
      task->done = true;
    }
    g_ran.notify_all();
  }
  for (int i = 0; i < kMaxDispatches && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

}  // namespace

bool GtkAvailable() {
  std::lock_guard<std::mutex> lock(g_lock);
  // The outcome, failure included, is kept, so later changes to the environment have no effect.
  if (g_state == 0) {
    const char* headless = std::getenv("QUELLMOOR_HEADLESS");
    const char* display = std::getenv("DISPLAY");
    if ((headless && std::strcmp(headless, "1") == 0) || !display || !*display) {
      g_state = -1;
    } else {
      g_state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
      // GTK sets the locale from the environment; texts with "%f" need a point.
      std::setlocale(LC_NUMERIC, "C");
      if (g_state == 1) {
        g_gtkThread = std::this_thread::get_id();
        qmuser::AddPumpHook(PumpGtk);
      }
    }
  }
  return g_state == 1;
}

bool OnGtkThread() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_state == 1 && g_gtkThread == std::this_thread::get_id();
}

void RunOnGtkThread(std::function<void()> task, bool wait) {
  // Queueing here with wait would block the very thread that must run the task.
  if (OnGtkThread()) {
    task();
    return;
  }
  auto t = std::make_shared<Task>();
  t->work = std::move(task);
  std::unique_lock<std::mutex> lock(g_lock);
  g_tasks.push_back(t);
  // The wait releases the lock, letting PumpGtk take the task.
  if (wait) g_ran.wait(lock, [&] { return t->done; });
}

}  // namespace qmshell
