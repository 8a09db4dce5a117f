// DirectShow automation interfaces: control, events, position, audio, video.
#pragma once
#include "windows.h"
#include "unknwn.h"

#ifndef QM_BSTR_DECLARED
#define QM_BSTR_DECLARED
// The guard lets another header declare these string types first under the same macro. BSTR is a
// bare pointer here, so the compiler cannot tell an Automation string from an ordinary
// zero-terminated one.
typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
#endif
// A time in seconds, not milliseconds: 1500 ms is passed as 1.5.
typedef double REFTIME;
typedef LONG OAEVENT;
// Pointer-sized, so a window handle keeps its full value when cast for SetNotifyWindow on a 64-bit
// build.
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;
// Automation truth has all bits set and so differs from the BOOL value TRUE, which is 1. Compare
// such results with OAFALSE instead.
#define OATRUE (-1)
#define OAFALSE (0)

#ifndef QM_IDISPATCH_DECLARED
#define QM_IDISPATCH_DECLARED
// Automation base; the graph does not offer late binding.
struct IDispatch : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, void** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID locale,
                                                  LONG* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(LONG id, REFIID riid, LCID locale, WORD flags, void* params,
                                           void* result, void* exception, UINT* argError) = 0;
};
#endif

// These ids differ only in their first field, 56A868B1 for control against 56A868B6 for events, so
// one wrong digit makes QueryInterface ask for a different interface.
DEFINE_GUID(IID_IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMediaPosition, 0x56A868B2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IBasicAudio, 0x56A868B3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// The values that IMediaControl::GetState stores through its OAFilterState pointer.
#define State_Stopped 0
#define State_Paused 1
#define State_Running 2

struct IMediaControl : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Run() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Run and Pause may return before the graph has changed state. This call waits up to timeout
  // milliseconds for the change to finish, then reports the state.
  virtual HRESULT STDMETHODCALLTYPE GetState(LONG timeout, OAFilterState* state) = 0;
  // Builds the graph for the file, so it has to succeed before Run has anything to play.
  virtual HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR file, IDispatch** unknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** unknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** unknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopWhenReady() = 0;
};

struct IMediaEvent : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) = 0;
  // Takes one event off the queue, waiting at most timeout milliseconds. A caller drains the queue
  // by repeating the call with timeout 0 until it fails.
  virtual HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout, LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG code) = 0;
  // Pass back the same code and parameters that GetEvent delivered, once per event, because some
  // parameters own strings or references.
  virtual HRESULT STDMETHODCALLTYPE FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : public IMediaEvent {
  // The message only says that events are waiting, with instance as its lParam. The handler still
  // has to fetch them through GetEvent.
  virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* flags) = 0;
};

struct IMediaPosition : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Rate(double rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Rate(double* rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* can) = 0;
};

struct IBasicAudio : public IDispatch {
  // Hundredths of a decibel of attenuation: 0 is full volume, -600 is 6 dB quieter and -10000 is
  // silence, so a linear slider needs a logarithmic conversion.
  virtual HRESULT STDMETHODCALLTYPE put_Volume(LONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Volume(LONG* volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Balance(LONG balance) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Balance(LONG* balance) = 0;
};

// Only the member the player uses; a graph of audio files offers no video window.
struct IVideoWindow : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_AutoShow(LONG autoShow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* autoShow) = 0;
};
