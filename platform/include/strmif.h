// DirectShow filter graph interfaces (the graph builder side).
#pragma once
#include "windows.h"
#include "unknwn.h"

// Describes how a client builds a DirectShow graph: it adds filters, connects their pins, or has a
// whole file rendered. IGraphBuilder derives from IFilterGraph, so one pointer offers both sets of
// calls. Filters, pins and media types are only forward-declared, which is enough because they
// pass by pointer.
typedef LONGLONG REFERENCE_TIME;
struct IBaseFilter;
struct IPin;
struct IEnumFilters;
struct _AMMediaType;
typedef struct _AMMediaType AM_MEDIA_TYPE;

DEFINE_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// Declaration order fixes the vtable slots, so a method inserted here also shifts those of
// IGraphBuilder.
struct IFilterGraph : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : public IFilterGraph {
  // Unlike ConnectDirect, this may insert intermediate filters to make the two pins agree.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(IPin* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

// Results of the graph.
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242L)
// These codes have the top bit set, so FAILED catches them; VFW_S_PARTIAL_RENDER (0x00040242)
// passes SUCCEEDED and needs an explicit comparison.
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x8004022FL)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227L)
#define VFW_E_NO_AUDIO_HARDWARE ((HRESULT)0x80040256L)
