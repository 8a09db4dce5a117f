// DirectInput 8 mouse. A device registers with the message pump's event
// observers while acquired and sums the relative motion, the wheel and the
// button state of the SDL events it sees.

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "dinput.h"
#include "win32/user/SdlEventHook.h"

namespace {

// Implements a DirectInput 8 mouse on top of SDL events. DirectInput8Create returns a DirectInput,
// whose CreateDevice makes a MouseDevice. The caller must set a data format and then Acquire
// before GetDeviceState returns anything. From then on OnEvent adds movement to m_state and keeps
// the held buttons in m_buttons, and each successful GetDeviceState hands out the sums and
// restarts them at zero. m_lock guards this state, as events and polls may come from different
// threads.
DIOBJECTDATAFORMAT g_mouseObjects[] = {
    {&GUID_XAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_YAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_ZAxis, 8, DIDFT_AXIS | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 12, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, 13, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, 14, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 15, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
};

// The count starts at 1, which is the creator's own reference, so a new object is handed out
// without AddRef.
template <class I>
class RefCounted : public I {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be gone by the return.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

class MouseDevice final : public RefCounted<IDirectInputDevice8A> {
 public:
  // Removes the observer, which holds a raw pointer to this object and would otherwise be called
  // after its deletion.
  ~MouseDevice() override { Unacquire(); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectInputDevice8A) {
      AddRef();
      *out = static_cast<IDirectInputDevice8A*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  STDMETHODIMP SetDataFormat(LPCDIDATAFORMAT format) override {
    // Only the total size is checked; the object table of the format is not read.
    if (!format || format->dwDataSize != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_acquired) return DIERR_ACQUIRED;
    m_hasFormat = true;
    return DI_OK;
  }

  STDMETHODIMP Acquire() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_hasFormat) return DIERR_INVALIDPARAM;
      if (m_acquired) return DI_NOEFFECT;
      m_acquired = true;
      m_state = {};
      // Buttons already held count as down from the start.
      if (SDL_WasInit(SDL_INIT_VIDEO)) {
        Uint32 b = SDL_GetMouseState(nullptr, nullptr);
        for (int i = 0; i < 4; ++i) m_buttons[i] = (b & SDL_BUTTON(ButtonOfIndex(i))) != 0;
      }
    }
    // Called after m_lock is released, as in Unacquire. OnEvent takes m_lock, so holding it while
    // calling into the event hook could deadlock.
    qmuser::AddSdlEventObserver(&MouseDevice::OnEvent, this);
    return DI_OK;
  }

  STDMETHODIMP Unacquire() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_acquired) return DI_NOEFFECT;
      // Cleared before the observer is removed, so an event arriving in between is ignored by
      // OnEvent.
      m_acquired = false;
    }
    qmuser::RemoveSdlEventObserver(&MouseDevice::OnEvent, this);
    return DI_OK;
  }

  STDMETHODIMP GetDeviceState(DWORD size, LPVOID data) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_acquired) return DIERR_NOTACQUIRED;
    if (!data || size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
    DIMOUSESTATE out = m_state;
    for (int i = 0; i < 4; ++i) out.rgbButtons[i] = m_buttons[i] ? 0x80 : 0;
    std::memcpy(data, &out, sizeof out);
    // Movement is relative, so it is cleared once read: steps of 3 and -1 give lX 2, and the next
    // read gives 0. m_buttons stays, because a held button must show in every read.
    m_state = {};
    return DI_OK;
  }

 private:
  // DirectInput orders the buttons left, right, middle, while SDL numbers the middle one before
  // the right, so indexes cannot be used directly.
  static int ButtonOfIndex(int i) {
    static const int buttons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
    return buttons[i];
  }

  static void OnEvent(const SDL_Event& e, void* context) {
    auto* self = static_cast<MouseDevice*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (!self->m_acquired) return;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        self->m_state.lX += e.motion.xrel;
        self->m_state.lY += e.motion.yrel;
        break;
      case SDL_MOUSEWHEEL: {
        LONG notches = e.wheel.y;
        // SDL reports flipped scrolling with the sign reversed, and this undoes it. Each notch
        // counts 120, so a y of 2 adds 240, or -240 when flipped.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        self->m_state.lZ += notches * 120;
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        for (int i = 0; i < 4; ++i)
          if (e.button.button == ButtonOfIndex(i)) self->m_buttons[i] = e.type == SDL_MOUSEBUTTONDOWN;
        break;
      default:
        break;
    }
  }

  std::mutex m_lock;
  bool m_hasFormat = false;
  bool m_acquired = false;
  DIMOUSESTATE m_state{};
  bool m_buttons[4] = {};
};

class DirectInput final : public RefCounted<IDirectInput8A> {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectInput8A) {
      AddRef();
      *out = static_cast<IDirectInput8A*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  STDMETHODIMP CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override {
    if (!device) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (outer) return DIERR_NOINTERFACE;
    // The mouse is the only device; any other GUID fails with the output pointer already null.
    if (guid != GUID_SysMouse) return DIERR_DEVICENOTREG;
    *device = new MouseDevice;
    return DI_OK;
  }
};

}  // namespace

// The 7 must equal the rows of g_mouseObjects: three 4-byte axes at offsets 0, 4 and 8, then four
// one-byte buttons at 12 to 15, which fill DIMOUSESTATE.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 7, g_mouseObjects};

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  // Only version 0x0800 passes: 0x0700 is reported as too old and 0x0801 as too new.
  if (version < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
  if (outer) return DIERR_NOINTERFACE;
  if (iid != IID_IDirectInput8A && iid != IID_IUnknown) return DIERR_NOINTERFACE;
  *out = static_cast<IDirectInput8A*>(new DirectInput);
  return DI_OK;
}
