// The DirectInput mouse: summed relative motion, wheel and buttons from the
// events the message pump sees, and the documented results.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dinput.h>
#include <windows.h>

namespace {

// Each test starts with a device that has its data format set but is not acquired, so a test that
// wants to read must call Acquire itself. The helpers only queue SDL events; nothing reaches the
// mouse until Pump drains the queue through PeekMessageA.
class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, (void**)&m_di, nullptr), DI_OK);
    ASSERT_EQ(m_di->CreateDevice(GUID_SysMouse, &m_mouse, nullptr), DI_OK);
    ASSERT_EQ(m_mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  }
  void TearDown() override {
    // The null checks matter because gtest still runs TearDown when an ASSERT ends SetUp early.
    if (m_mouse) m_mouse->Release();
    if (m_di) m_di->Release();
    Pump();  // drop what is left
  }
  static void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  static void Motion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
  }
  static void Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
  }
  static void Button(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  DIMOUSESTATE Read() {
    DIMOUSESTATE s;
    // The 0xCD fill makes a field that GetDeviceState leaves unwritten show up as garbage, not as
    // a believable zero.
    std::memset(&s, 0xCD, sizeof s);
    EXPECT_EQ(m_mouse->GetDeviceState(sizeof s, &s), DI_OK);
    return s;
  }

  IDirectInput8A* m_di = nullptr;
  IDirectInputDevice8A* m_mouse = nullptr;
};

TEST_F(Mouse, NotAcquiredBeforeAcquireAndAfterUnacquire) {
  DIMOUSESTATE s;
  EXPECT_EQ(m_mouse->GetDeviceState(sizeof s, &s), DIERR_NOTACQUIRED);
  EXPECT_EQ(m_mouse->Acquire(), DI_OK);
  EXPECT_EQ(m_mouse->Acquire(), DI_NOEFFECT);
  EXPECT_EQ(m_mouse->SetDataFormat(&c_dfDIMouse), DIERR_ACQUIRED);
  // A size of 8 does not match the 16 bytes of the chosen format, so the read is refused even
  // while acquired.
  EXPECT_EQ(m_mouse->GetDeviceState(8, &s), DIERR_INVALIDPARAM);
  EXPECT_EQ(m_mouse->Unacquire(), DI_OK);
  EXPECT_EQ(m_mouse->Unacquire(), DI_NOEFFECT);
  EXPECT_EQ(m_mouse->GetDeviceState(sizeof s, &s), DIERR_NOTACQUIRED);
}

TEST_F(Mouse, ReadsSumMotionAndWheelSinceTheLastRead) {
  ASSERT_EQ(m_mouse->Acquire(), DI_OK);
  Motion(3, -2);
  Motion(4, 7);
  Wheel(1);
  Wheel(2);
  Pump();
  DIMOUSESTATE s = Read();
  EXPECT_EQ(s.lX, 7);
  EXPECT_EQ(s.lY, 5);
  // Three notches at 120 each give 360; the motion sums are 3 + 4 = 7 and -2 + 7 = 5.
  EXPECT_EQ(s.lZ, 360);
  // A read takes the sums away, so a second read without new events gives zeros.
  s = Read();
  EXPECT_EQ(s.lX, 0);
  EXPECT_EQ(s.lY, 0);
  EXPECT_EQ(s.lZ, 0);
  Wheel(-1);
  Pump();
  EXPECT_EQ(Read().lZ, -120);
}

TEST_F(Mouse, MotionWhileNotAcquiredIsNotCounted) {
  Motion(50, 50);
  // Pumping here delivers the motion while the device is not acquired. Left in the queue, it would
  // arrive with the second motion after Acquire.
  Pump();
  ASSERT_EQ(m_mouse->Acquire(), DI_OK);
  Motion(1, 1);
  Pump();
  DIMOUSESTATE s = Read();
  EXPECT_EQ(s.lX, 1);
  EXPECT_EQ(s.lY, 1);
}

TEST_F(Mouse, ButtonsReadDownWhileHeld) {
  ASSERT_EQ(m_mouse->Acquire(), DI_OK);
  Button(SDL_BUTTON_LEFT, true);
  Button(SDL_BUTTON_MIDDLE, true);
  Pump();
  DIMOUSESTATE s = Read();
  EXPECT_EQ(s.rgbButtons[0], 0x80);
  // The orders differ: SDL counts left, middle, right from 1, while rgbButtons holds left, right,
  // middle from 0. The middle button therefore shows at index 2 and index 1 stays up.
  EXPECT_EQ(s.rgbButtons[1], 0);
  EXPECT_EQ(s.rgbButtons[2], 0x80);
  s = Read();  // held buttons stay down across reads
  EXPECT_EQ(s.rgbButtons[0], 0x80);
  Button(SDL_BUTTON_LEFT, false);
  Pump();
  EXPECT_EQ(Read().rgbButtons[0], 0);
}

TEST(DirectInput, CreationChecksVersionInterfaceAndDevice) {
  void* p = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &p, nullptr), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &p, nullptr), DIERR_BETADIRECTINPUTVERSION);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInputDevice8A, &p, nullptr), DIERR_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, nullptr, nullptr), DIERR_INVALIDPARAM);
  IDirectInput8A* di = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, (void**)&di, nullptr), DI_OK);
  IDirectInputDevice8A* dev = nullptr;
  // An interface id serves as a GUID that names no device.
  EXPECT_EQ(di->CreateDevice(IID_IDirectInput8A, &dev, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(dev, nullptr);
  ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &dev, nullptr), DI_OK);
  EXPECT_EQ(dev->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
  EXPECT_EQ(c_dfDIMouse.dwDataSize, 16u);
  // Release returns the references left, so zero shows that the failed Acquire kept none.
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(di->Release(), 0u);
}

}  // namespace
