// CD3DApplication: the window procedure and power handling (monitor and
// suspend countdowns from the last input, the outside manager's events,
// and the monitor state of the wallpaper mode).

#include <mmsystem.h>
#include <powrprof.h>

#include <cstring>

#include "D3DApplication/d3dapp.h"
#include "Graphics/DXUtil.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// The outside manager's events are optional, so callers pass the handles straight in and a null
// one is skipped.
void SignalIf(HANDLE event) {
  if (event) SetEvent(event);
}

}  // namespace

// The monitor state of the wallpaper mode: the clocks stop and rendering
// pauses while the monitor is off.
void CD3DApplication::FollowMonitorState(bool on) {
  // Both callers compare the new state with m_bMonitorOn first, so the clocks get one stop or
  // start per real change.
  m_bMonitorOn = on;
  DXUtil::Timer(on ? DXUtil::TIMER_START : DXUtil::TIMER_STOP);
  if (on) m_pFrameTimer->Resume();
  else m_pFrameTimer->Pause();
  m_bActive = on ? 1 : 0;
}

// Takes one of two paths. Wallpaper mode follows the monitor through notifications, or through a
// device handle that PollMonitorPower queries. Otherwise the time-outs are read and turned into
// countdowns in seconds, which StepMonitorCountdown and StepSuspendCountdown run down and
// OnUserInput refills.
void CD3DApplication::SetupPowerManagement() {
  if (m_bWallpaperMode) {
    m_hPowerNotify = RegisterPowerSettingNotification(m_hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_hPowerNotify) {
      LogPrintf(g_Log, "Register power setting notifications SUCCESSFUL\n");
    } else {
      LogPrintf(g_Log, "Register power setting notifications FAILED\n");
      // The device handle is opened just as a fallback. PollMonitorPower returns at once when the
      // notification was registered or this handle is invalid.
      m_hMonitorDevice = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      LogPrintf(g_Log, m_hMonitorDevice != INVALID_HANDLE_VALUE ? "Get monitor device handle SUCCESSFUL\n"
                                                                : "Get monitor device handle FAILED\n");
    }
    return;
  }
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
  int timeout = 0;
  SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &timeout, 0);
  m_nMonitorPowerOffTimeout = timeout;
  // Idle time before the start counts too: a time-out of 600 with 45 idle seconds leaves 555. A
  // time-out of 0 means the monitor is not switched off, and the countdown stays at 0.
  m_fMonitorCountdown = timeout ? (float)timeout - m_fIdleSeconds : 0.0f;
  LogPrintf(g_Log, "PM: current idle timeout: %f\n", m_fIdleSeconds);
  LogPrintf(g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorPowerOffTimeout);
  if (m_hMonitorPowerTimerStopEvent) LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
  if (m_hMonitorPowerTimerStartEvent) LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
  if (m_hMonitorPowerTimerRestartEvent) LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
  if (m_hMonitorPowerOffEvent) LogPrintf(g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

  GLOBAL_POWER_POLICY global{};
  POWER_POLICY policy{};
  // On success the policy values replace the time-out read above. On failure that first monitor
  // time-out stays in force.
  if (GetCurrentPowerPolicies(&global, &policy)) {
    const USER_POWER_POLICY& u = policy.user;
    LogPrintf(g_Log, "PM: IdleAc.Action: %u\n", (unsigned)u.IdleAc.Action);
    LogPrintf(g_Log, "PM: IdleDc.Action: %u\n", (unsigned)u.IdleDc.Action);
    LogPrintf(g_Log, "PM: IdleAc.Flags: %u\n", (unsigned)u.IdleAc.Flags);
    LogPrintf(g_Log, "PM: IdleDc.Flags: %u\n", (unsigned)u.IdleDc.Flags);
    LogPrintf(g_Log, "PM: IdleAc.EventCode: %u\n", (unsigned)u.IdleAc.EventCode);
    LogPrintf(g_Log, "PM: IdleDc.EventCode: %u\n", (unsigned)u.IdleDc.EventCode);
    LogPrintf(g_Log, "PM: IdleTimeoutAc: %u\n", (unsigned)u.IdleTimeoutAc);
    LogPrintf(g_Log, "PM: IdleTimeoutDc: %u\n", (unsigned)u.IdleTimeoutDc);
    LogPrintf(g_Log, "PM: VideoTimeoutAc: %u\n", (unsigned)u.VideoTimeoutAc);
    LogPrintf(g_Log, "PM: VideoTimeoutDc: %u\n", (unsigned)u.VideoTimeoutDc);
    int video = (int)u.VideoTimeoutAc, idle = (int)u.IdleTimeoutAc;
    SYSTEM_POWER_STATUS ps{};
    if (GetSystemPowerStatus(&ps)) {
      LogPrintf(g_Log, "PM: ACLineStatus: %u\n", (unsigned)ps.ACLineStatus);
      // The AC values are the default, and a line status of 0 means battery power. An unknown
      // status (255) therefore keeps the AC values.
      if (ps.ACLineStatus == 0) {
        video = (int)u.VideoTimeoutDc;
        idle = (int)u.IdleTimeoutDc;
      }
    } else {
      LogPrintf(g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n", (unsigned)GetLastError());
    }
    m_nMonitorPowerOffTimeout = video;
    m_nSuspendTimeout = idle;
    m_fMonitorCountdown = video ? (float)video - m_fIdleSeconds : 0.0f;
    m_fSuspendCountdown = idle ? (float)idle - m_fIdleSeconds : 0.0f;
  } else {
    LogPrintf(g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", (unsigned)GetLastError());
  }
  // Has to come after both reads, which would otherwise set the time-out again. With a time-out of
  // 0, StepMonitorCountdown returns before it touches the countdown.
  if (m_bDisableMonitorSleep) {
    m_fMonitorCountdown = 0.0f;
    m_nMonitorPowerOffTimeout = 0;
    LogPrintf(g_Log, "PM: Disabling monitor sleep mode\n");
  }
}

// Takes the current time in seconds, subtracts the time since the last call and turns the monitor
// off once the countdown is below zero.
void CD3DApplication::StepMonitorCountdown(float now) {
  if (m_nMonitorPowerOffTimeout == 0) return;
  // The first call just sets the starting point, so the time before it is not subtracted.
  if (!m_bMonitorClockStarted) {
    m_bMonitorClockStarted = true;
    m_fMonitorPrevTime = now;
  }
  // With an outside event the countdown serves as a flag: -1 switches the monitor off below, 1
  // keeps it on. The zero time-out in the wait makes this a poll that does not hold up the frame.
  if (m_hMonitorPowerOffEvent) {
    // The outside manager decides, not the time-out.
    if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0) {
      LogPrintf(g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
      m_fMonitorCountdown = -1.0f;
    } else {
      m_fMonitorCountdown = 1.0f;
    }
  } else {
    m_fMonitorCountdown -= now - m_fMonitorPrevTime;
  }
  m_fMonitorPrevTime = now;
  // The countdown stays negative while the monitor is off. The m_bMonitorOff test keeps
  // TurnMonitorOff from running again on every step until input clears the flag.
  if (!m_bMonitorOff && m_fMonitorCountdown < 0.0f) TurnMonitorOff();
}

// Shows a cleared frame, stops the clocks, asks Windows to power the monitor down and then tells
// the outside manager. OnUserInput undoes the state changes made here.
void CD3DApplication::TurnMonitorOff() {
  LogPrintf(g_Log, "PM: sending SC_MONITORPOWER\n");
  // Set before the broadcast below. When SC_MONITORPOWER comes back to this window, HandleMessage
  // sets the countdown to -1, and this flag keeps that from starting a second switch-off.
  m_bMonitorOff = 1;
  if (m_pd3dDevice) {
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (m_bMultiMonitor) CopyToOtherMonitors();
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain))) {
      // D3DPRESENT_DONOTWAIT makes Present return while the GPU is busy, so it is retried after a
      // short sleep. Any other result, errors included, ends the loop.
      while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
        PreciseSleep(1);
      chain->Release();
    }
  }
  SendMessageA(m_hWnd, WM_USER, 1, 0);
  DXUtil::Timer(DXUtil::TIMER_STOP);
  m_pFrameTimer->Pause();
  // The value 2 asks for monitor power off. SendNotifyMessage does not wait for windows of other
  // threads, so a hung program cannot block this one.
  SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  m_bActive = 0;
  SignalIf(m_hMonitorPowerTimerStopEvent);
  OnMonitorPower(false);
}

// Counts down in milliseconds of tick time, independent of the monitor clock, and suspends the
// machine when the countdown falls below zero.
void CD3DApplication::StepSuspendCountdown(DWORD tick) {
  if (m_nSuspendTimeout == 0) return;
  // Nothing is visible while the monitor is off, so the loop is slowed to about two steps a
  // second.
  if (m_bMonitorOff) PreciseSleep(500);
  if (!m_bSuspendClockStarted) {
    m_bSuspendClockStarted = true;
    m_dwSuspendPrevTick = tick;
  }
  // The unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32
  // ms, or 0.032 seconds.
  m_fSuspendCountdown -= (float)(tick - m_dwSuspendPrevTick) * 0.001f;
  m_dwSuspendPrevTick = tick;
  if (m_fSuspendCountdown >= 0.0f) return;
  m_bActive = 0;
  // The close message is posted, not sent, so the clean-up in HandleMessage waits until this
  // function has returned and messages are pumped again.
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  LogPrintf(g_Log, "PM: executing SetSuspendState\n");
  if (!SetSuspendState(FALSE, FALSE, FALSE)) {
    LogPrintf(g_Log, "PM: SetSuspendState call failed! Error code: %u\n", (unsigned)GetLastError());
    if (!SetSystemPowerState(FALSE, FALSE)) {
      LogPrintf(g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n", (unsigned)GetLastError());
      // When both calls have failed, the zero time-out stops further attempts at the top of this
      // function.
      m_nSuspendTimeout = 0;
    }
  }
}

// Refills both countdowns on real input and, if TurnMonitorOff had run, starts the clocks and
// rendering again.
void CD3DApplication::OnUserInput(UINT msg, LPARAM lParam) {
  if (msg == WM_MOUSEMOVE) {
    // The casts to short keep the sign, which matters for coordinates left of or above the
    // window's origin: 0xFFF6 becomes -10, not 65526.
    POINT p{(short)LOWORD(lParam), (short)HIWORD(lParam)};
    if (!m_bMouseSeen) {
      // The first move of the run only records where the mouse is.
      m_bMouseSeen = true;
      m_ptLastMouse = p;
      return;
    }
    // Windows can send WM_MOUSEMOVE without any movement, for example when windows change under
    // the cursor. Such a message must not count as input.
    if (p.x == m_ptLastMouse.x && p.y == m_ptLastMouse.y) return;
    m_ptLastMouse = p;
  }
  m_fSuspendCountdown = (float)m_nSuspendTimeout;
  m_fMonitorCountdown = (float)m_nMonitorPowerOffTimeout;
  if (m_bMonitorOff) {
    LogPrintf(g_Log, "PM: monitor power on\n");
    m_bActive = 1;
    m_bMonitorOff = 0;
    SendMessageA(m_hWnd, WM_USER, 0, 0);
    DXUtil::Timer(DXUtil::TIMER_START);
    m_pFrameTimer->Resume();
    SignalIf(m_hMonitorPowerTimerStartEvent);
  } else {
    SignalIf(m_hMonitorPowerTimerRestartEvent);
  }
}

// Acts on a change of state, not on the state itself, so repeated polls with the same answer do
// nothing. A failed query leaves the last known state.
void CD3DApplication::PollMonitorPower() {
  if (m_hPowerNotify || m_hMonitorDevice == INVALID_HANDLE_VALUE) return;
  BOOL on = FALSE;
  if (!GetDevicePowerState(m_hMonitorDevice, &on)) return;
  if (on && !m_bMonitorOn) {
    FollowMonitorState(true);
    LogPrintf(g_Log, "GetDevicePowerState: Monitor On\n");
  } else if (!on && m_bMonitorOn) {
    FollowMonitorState(false);
    LogPrintf(g_Log, "GetDevicePowerState: Monitor Off\n");
  }
}

LRESULT CD3DApplication::HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    // The clean-up runs while the window still exists, because the Direct3D device is tied to it.
    // PostQuitMessage comes last and ends the message loop.
    Cleanup();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    DestroyWindow(hWnd);
    PostQuitMessage(0);
    return 0;
  }
  // A child of the desktop must not take focus, change its place in the window order or catch the
  // mouse. Each path in this block returns, so the switch further down is not reached.
  if (m_bDesktopChild) {
    switch (msg) {
      case WM_ACTIVATE:
      case WM_SETFOCUS:
      case WM_NCPAINT:
        return 0;
      case WM_PAINT:
        // Without validation the region stays dirty and Windows keeps generating WM_PAINT.
        ValidateRect(hWnd, nullptr);
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_WINDOWPOSCHANGING:
        if (lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      default:
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    }
  }
  bool fullScreen = !m_bWindowed;
  switch (msg) {
    case WM_SETCURSOR:
      if (m_bActive && m_bReady && fullScreen) {
        if (!m_bWallpaperMode) SetCursor(nullptr);
        // Returning TRUE stops DefWindowProc from setting the window's cursor again.
        return TRUE;
      }
      break;
    case WM_NCHITTEST:
      if (fullScreen) return HTCLIENT;
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
      OnUserInput(msg, lParam);
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam itself, so they are masked off: 0xF012 becomes
      // 0xF010, which is SC_MOVE.
      switch (wParam & 0xFFF0) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
          if (fullScreen) return TRUE;
          break;
        case SC_MONITORPOWER:
          LogPrintf(g_Log, "SC_MONITORPOWER received.\n");
          // Acts as an expired countdown: the next StepMonitorCountdown turns the monitor off,
          // unless the time-out is 0 or an outside event decides.
          m_fMonitorCountdown = -1.0f;
          break;
        default:
          break;
      }
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND) return TRUE;
      if (wParam == PBT_APMRESUMESUSPEND) {
        OnResume();
        return TRUE;
      }
      if (wParam == PBT_POWERSETTINGCHANGE && lParam) {
        const auto* s = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if (std::memcmp(&s->PowerSetting, &GUID_MONITOR_POWER_ON, sizeof(GUID)) == 0 && s->DataLength >= 1) {
          DWORD data = 0;
          // Copies four bytes if the setting has them, otherwise one. As data starts at 0, a
          // single byte still yields the right number on a little-endian machine.
          std::memcpy(&data, s->Data, s->DataLength >= sizeof(DWORD) ? sizeof(DWORD) : 1);
          // Comparing with m_bMonitorOn drops repeated notices, and values other than 0 and 1 are
          // ignored.
          if (data == 0 && m_bMonitorOn) {
            LogPrintf(g_Log, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
            FollowMonitorState(false);
            OnMonitorPower(false);
          } else if (data == 1 && !m_bMonitorOn) {
            LogPrintf(g_Log, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
            FollowMonitorState(true);
            OnMonitorPower(true);
          }
        }
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}
