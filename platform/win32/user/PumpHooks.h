// Work that other parts of the layer run on each pass of the message pump
// (PeekMessageA, and so GetMessageA while it waits): the GTK main context of
// the tray icon and menus. A hook must not block and must not pump.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace qmuser {

using PumpHook = void (*)();

namespace detail {
struct PumpHooks {
  std::mutex lock;
  std::vector<PumpHook> list;
};
inline PumpHooks& GetPumpHooks() {
  static PumpHooks hooks;
  return hooks;
}
}  // namespace detail

inline void AddPumpHook(PumpHook hook) {
  auto& h = detail::GetPumpHooks();
  std::lock_guard<std::mutex> guard(h.lock);
  if (std::find(h.list.begin(), h.list.end(), hook) == h.list.end()) h.list.push_back(hook);
}

inline void RunPumpHooks() {
  auto& h = detail::GetPumpHooks();
  std::vector<PumpHook> copy;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.list.empty()) return;
    copy = h.list;
  }
  for (PumpHook hook : copy) hook();
}

}  // namespace qmuser
