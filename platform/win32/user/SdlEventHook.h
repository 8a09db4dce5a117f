// Observers of the raw SDL events that the message pump takes from SDL.
// Parts of the layer that read input outside the message queue (the
// DirectInput mouse) register here; the pump hands every event to each
// observer before turning it into window messages.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace qmuser {

using SdlEventObserver = void (*)(const SDL_Event& event, void* context);

namespace detail {
struct SdlEventObservers {
  std::mutex lock;
  std::vector<std::pair<SdlEventObserver, void*>> list;
};
inline SdlEventObservers& GetSdlEventObservers() {
  static SdlEventObservers observers;
  return observers;
}
}  // namespace detail

inline void AddSdlEventObserver(SdlEventObserver observer, void* context) {
  auto& o = detail::GetSdlEventObservers();
  std::lock_guard<std::mutex> guard(o.lock);
  o.list.emplace_back(observer, context);
}

inline void RemoveSdlEventObserver(SdlEventObserver observer, void* context) {
  auto& o = detail::GetSdlEventObservers();
  std::lock_guard<std::mutex> guard(o.lock);
  o.list.erase(std::remove(o.list.begin(), o.list.end(), std::make_pair(observer, context)), o.list.end());
}

// Called by the pump for every event it takes. Observers must not pump.
inline void NotifySdlEventObservers(const SDL_Event& event) {
  auto& o = detail::GetSdlEventObservers();
  std::vector<std::pair<SdlEventObserver, void*>> copy;
  {
    std::lock_guard<std::mutex> guard(o.lock);
    if (o.list.empty()) return;
    copy = o.list;
  }
  for (auto& [observer, context] : copy) observer(event, context);
}

}  // namespace qmuser
