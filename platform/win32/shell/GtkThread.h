// Internal: GTK on the thread that runs the message loop. The first thread
// that needs GTK (the one adding a tray icon) becomes GTK's thread; each
// pass of its message pump runs the queued work and iterates GTK's main
// context without blocking.
#pragma once

#include <functional>

namespace qmshell {

// True when GTK can run here: a display, not QUELLMOOR_HEADLESS=1, GTK
// initialised (on the first caller's thread).
bool GtkAvailable();
bool OnGtkThread();
// Runs `task` on GTK's thread: at once when called there, else on the next
// pass of that thread's message pump. With `wait`, returns once it ran.
void RunOnGtkThread(std::function<void()> task, bool wait);

}  // namespace qmshell
