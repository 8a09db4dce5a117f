// Exit rules through the real loop: input arrives as SDL events, becomes
// WM_* messages in the layer's pump and reaches the screensaver layer; a
// table over the event and whether the first frame was drawn.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SaverHarness.h"
#include "win32/user/SdlWindow.h"

using namespace qmsaver;

namespace {

enum Event { kKeyX, kPrintScreen, kControlS, kKeyS, kKeyF1, kLeftButton, kMiddleButton, kMouseMove, kFocusLost,
             kSysClose };

struct Row {
  const char* name;
  Event event;
  bool afterFirstFrame;
  const char* mouseSetting;  // DisableOnMouseActivate, null: the default (1)
  bool ends;
  bool opensSettings;
};

const Row kRows[] = {
    {"KeyEnds", kKeyX, true, nullptr, true, false},
    {"KeyBeforeTheFirstFrameIsIgnored", kKeyX, false, nullptr, false, false},
    {"PrintScreenNeverEnds", kPrintScreen, true, nullptr, false, false},
    {"ControlSEndsWithoutSettings", kControlS, true, nullptr, true, false},
    {"SOpensTheSettingsAndEnds", kKeyS, true, nullptr, true, true},
    {"HelpKeyIsHandled", kKeyF1, true, nullptr, false, false},
    {"LeftButtonEnds", kLeftButton, true, nullptr, true, false},
    {"MiddleButtonBeforeTheFirstFrameIsIgnored", kMiddleButton, false, nullptr, false, false},
    {"MouseMoveWithTheDefaultSettingKeepsRunning", kMouseMove, true, nullptr, false, false},
    {"MouseMoveEndsWhenAllowed", kMouseMove, true, "2: 0", true, false},
    {"LosingTheActivationEnds", kFocusLost, true, nullptr, true, false},
    {"AltF4DoesNotClose", kSysClose, true, nullptr, false, false},
};

void Key(SDL_Window* w, SDL_Keycode sym, SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(w);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = code;
  SDL_PushEvent(&e);
}

void Send(HWND hwnd, Event event) {
  SDL_Window* w = qmuser::SdlWindowOf(hwnd);
  SDL_Event e{};
  switch (event) {
    case kKeyX:
      Key(w, SDLK_x, SDL_SCANCODE_X, true);
      break;
    case kPrintScreen:
      Key(w, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, true);
      break;
    case kControlS:
      Key(w, SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
      Key(w, SDLK_s, SDL_SCANCODE_S, true);
      break;
    case kKeyS:
      Key(w, SDLK_s, SDL_SCANCODE_S, true);
      break;
    case kKeyF1:
      Key(w, SDLK_F1, SDL_SCANCODE_F1, true);
      break;
    case kLeftButton:
    case kMiddleButton:
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.windowID = SDL_GetWindowID(w);
      e.button.button = event == kLeftButton ? SDL_BUTTON_LEFT : SDL_BUTTON_MIDDLE;
      e.button.state = SDL_PRESSED;
      e.button.x = 10;
      e.button.y = 10;
      SDL_PushEvent(&e);
      break;
    case kMouseMove:
      for (int x : {40, 41}) {  // the first only records the position; one pixel more is a move
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(w);
        e.motion.x = x;
        e.motion.y = 30;
        SDL_PushEvent(&e);
      }
      break;
    case kFocusLost:
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = SDL_GetWindowID(w);
      e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
      SDL_PushEvent(&e);
      break;
    case kSysClose:
      PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

// The system folder as a path of this machine.
std::string SystemFolder() {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  std::string path = system;
  if (path.size() > 1 && path[1] == ':') path = path.substr(2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class ExitRules : public ::testing::TestWithParam<Row> {};

TEST_P(ExitRules, ThroughTheLoop) {
  const Row& row = GetParam();
  ResetRegistry();
  ResetProcessState();
  if (row.mouseSetting) SetSetting("DisableOnMouseActivate", row.mouseSetting);
  // The settings program the "S" key starts: a script that leaves a mark.
  const std::string marker = SystemFolder() + "/settings-started";
  const std::string program = SystemFolder() + "/SaverTest 3D Screensaver.scr";
  std::filesystem::remove(marker);
  {
    std::ofstream out(program);
    out << "#!/bin/sh\ntouch \"" << marker << "\"\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  CTestSaverApp app("");
  ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
  ASSERT_NE(app.m_hWnd, nullptr);
  if (!row.afterFirstFrame) Send(app.m_hWnd, row.event);  // handled before the first frame is drawn

  std::atomic<bool> done{false}, quitUsed{false};
  std::thread driver([&] {
    if (row.afterFirstFrame) {
      for (int i = 0; i < 3000 && app.m_nScenesRendered < 2 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Send(app.m_hWnd, row.event);
    }
    // A run the event did not end is ended by a newer instance's quit event;
    // a row that must end gets ample time, so load never turns it into a miss.
    const int waits = row.ends ? 2000 : 150;
    for (int i = 0; i < waits && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      quitUsed = true;
      HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick Screensaver event");
      if (quit) {
        SetEvent(quit);
        CloseHandle(quit);
      }
    }
  });
  app.Run();
  done = true;
  driver.join();
  EXPECT_EQ(!quitUsed, row.ends) << row.name;
  EXPECT_EQ(app.m_bOpenSettings, row.opensSettings) << row.name;
  EXPECT_EQ(std::filesystem::exists(marker), row.opensSettings) << row.name;
  EXPECT_GT(app.m_nScenesRendered, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ExitRules, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
