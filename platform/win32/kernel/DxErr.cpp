// Symbolic names of HRESULT values of Direct3D 9, D3DX, DirectSound and the
// common COM and Win32 ones.
#include "Internal.h"
#include <dxerr.h>

#include <cstdio>

namespace {

// Translates an HRESULT into a symbolic name or a one-line description for diagnostics. The
// constexpr helpers build the table's keys from the decimal codes of each error family, and Find
// scans kTable from the top for both exported functions. A value that is not in the table still
// gets an answer: the name function falls back to hexadecimal text from Hex, the description
// function to a fixed string. The table is constant, so the per-thread buffer in Hex is the only
// memory written here.
constexpr HRESULT D3D(int code) { return static_cast<HRESULT>(0x88760000u | static_cast<unsigned>(code)); }
// Same facility bits as D3D() but with the severity bit clear, so these are success codes that
// still carry information: D3DOK(2167) is 0x08760877, while D3D(2167) would be 0x88760877. A code
// has to stay below 0x10000, or the OR would run into the facility bits.
constexpr HRESULT D3DOK(int code) { return static_cast<HRESULT>(0x08760000u | static_cast<unsigned>(code)); }
// DirectSound failures: DS(150) gives 0x88780096. The codes overlap those of DSOK(), and only the
// top bit keeps DS(10), 0x8878000A, apart from DSOK(10), 0x0878000A.
constexpr HRESULT DS(int code) { return static_cast<HRESULT>(0x88780000u | static_cast<unsigned>(code)); }
// DirectSound success codes with the severity bit clear; a caller that tests only for failure does
// not notice them.
constexpr HRESULT DSOK(int code) { return static_cast<HRESULT>(0x08780000u | static_cast<unsigned>(code)); }
// Wraps a Win32 error number as an HRESULT of facility 7: W32(2) is 0x80070002. Zero would become
// 0x80070000 instead of S_OK, so only nonzero errors belong in the table. Values that also have an
// E_ name, such as 0x80070057, are written out in hexadecimal there.
constexpr HRESULT W32(int code) { return static_cast<HRESULT>(0x80070000u | static_cast<unsigned>(code)); }

// One known value. Both strings are literals that live as long as the program, so the exported
// functions hand out the pointers themselves and callers must not free or change them.
struct Entry {
  // Compared as a whole, severity bit included, so a success code never matches the failure code
  // with the same number.
  HRESULT hr;
  // For the Win32 rows this is the plain error name: 0x80070002 answers ERROR_FILE_NOT_FOUND.
  const char* name;
  // One full sentence without a line break, so that callers can put it into a log line of their
  // own.
  const char* text;
};

// The first entry of a value gives its name (E_ names before the DirectX
// aliases of the same value).
const Entry kTable[] = {
    {0, "S_OK", "The operation completed successfully."},
    {1, "S_FALSE", "The operation completed successfully but returned false."},
    {static_cast<HRESULT>(0x8000FFFF), "E_UNEXPECTED", "Catastrophic failure."},
    {static_cast<HRESULT>(0x80004001), "E_NOTIMPL", "Not implemented."},
    {static_cast<HRESULT>(0x8007000E), "E_OUTOFMEMORY", "Ran out of memory."},
    {static_cast<HRESULT>(0x80070057), "E_INVALIDARG", "One or more arguments are invalid."},
    {static_cast<HRESULT>(0x80004002), "E_NOINTERFACE", "No such interface supported."},
    {static_cast<HRESULT>(0x80004003), "E_POINTER", "Invalid pointer."},
    {static_cast<HRESULT>(0x80070006), "E_HANDLE", "Invalid handle."},
    {static_cast<HRESULT>(0x80004004), "E_ABORT", "Operation aborted."},
    {static_cast<HRESULT>(0x80004005), "E_FAIL", "Unspecified error."},
    {static_cast<HRESULT>(0x80070005), "E_ACCESSDENIED", "General access denied error."},
    {static_cast<HRESULT>(0x8000000A), "E_PENDING", "The data necessary to complete this operation is not yet available."},
    {static_cast<HRESULT>(0x80040154), "REGDB_E_CLASSNOTREG", "Class not registered."},
    {static_cast<HRESULT>(0x80040110), "CLASS_E_NOAGGREGATION", "Class does not support aggregation."},
    {static_cast<HRESULT>(0x800401F0), "CO_E_NOTINITIALIZED", "CoInitialize has not been called."},
    {static_cast<HRESULT>(0x80010106), "RPC_E_CHANGED_MODE", "Cannot change thread mode after it is set."},
    // Direct3D 9
    {D3D(2072), "D3DERR_WRONGTEXTUREFORMAT", "Wrong texture format."},
    {D3D(2073), "D3DERR_UNSUPPORTEDCOLOROPERATION", "Unsupported color operation."},
    {D3D(2074), "D3DERR_UNSUPPORTEDCOLORARG", "Unsupported color argument."},
    {D3D(2075), "D3DERR_UNSUPPORTEDALPHAOPERATION", "Unsupported alpha operation."},
    {D3D(2076), "D3DERR_UNSUPPORTEDALPHAARG", "Unsupported alpha argument."},
    {D3D(2077), "D3DERR_TOOMANYOPERATIONS", "Too many operations."},
    {D3D(2078), "D3DERR_CONFLICTINGTEXTUREFILTER", "Conflicting texture filter."},
    {D3D(2079), "D3DERR_UNSUPPORTEDFACTORVALUE", "Unsupported factor value."},
    {D3D(2081), "D3DERR_CONFLICTINGRENDERSTATE", "Conflicting render state."},
    {D3D(2082), "D3DERR_UNSUPPORTEDTEXTUREFILTER", "Unsupported texture filter."},
    {D3D(2086), "D3DERR_CONFLICTINGTEXTUREPALETTE", "Conflicting texture palette."},
    {D3D(2087), "D3DERR_DRIVERINTERNALERROR", "Driver internal error."},
    {D3D(2150), "D3DERR_NOTFOUND", "Not found."},
    {D3D(2151), "D3DERR_MOREDATA", "More data."},
    {D3D(2152), "D3DERR_DEVICELOST", "Device lost."},
    {D3D(2153), "D3DERR_DEVICENOTRESET", "Device not reset."},
    {D3D(2154), "D3DERR_NOTAVAILABLE", "Not available."},
    {D3D(380), "D3DERR_OUTOFVIDEOMEMORY", "Out of video memory."},
    {D3D(2155), "D3DERR_INVALIDDEVICE", "Invalid device."},
    {D3D(2156), "D3DERR_INVALIDCALL", "Invalid call."},
    {D3D(2157), "D3DERR_DRIVERINVALIDCALL", "Driver invalid call."},
    {D3D(540), "D3DERR_WASSTILLDRAWING", "Was still drawing."},
    {D3D(2160), "D3DERR_DEVICEREMOVED", "Device removed."},
    {D3D(2164), "D3DERR_DEVICEHUNG", "Device hung."},
    {D3D(2171), "D3DERR_UNSUPPORTEDOVERLAY", "Unsupported overlay."},
    {D3D(2172), "D3DERR_UNSUPPORTEDOVERLAYFORMAT", "Unsupported overlay format."},
    {D3D(2173), "D3DERR_CANNOTPROTECTCONTENT", "Cannot protect content."},
    {D3D(2174), "D3DERR_UNSUPPORTEDCRYPTO", "Unsupported cryptographic system."},
    {D3D(2180), "D3DERR_PRESENT_STATISTICS_DISJOINT", "Presentation statistics are disjoint."},
    {D3DOK(2159), "D3DOK_NOAUTOGEN", "The format does not support automatic mipmap generation."},
    {D3DOK(2165), "S_NOT_RESIDENT", "The resource is not resident."},
    {D3DOK(2166), "S_RESIDENT_IN_SHARED_MEMORY", "The resource is resident in shared memory."},
    {D3DOK(2167), "S_PRESENT_MODE_CHANGED", "The desktop display mode has changed."},
    {D3DOK(2168), "S_PRESENT_OCCLUDED", "The presentation area is occluded."},
    // D3DX
    {D3D(2900), "D3DXERR_CANNOTMODIFYINDEXBUFFER", "The index buffer cannot be modified."},
    {D3D(2901), "D3DXERR_INVALIDMESH", "The mesh is invalid."},
    {D3D(2902), "D3DXERR_CANNOTATTRSORT", "Attribute sort is not supported as an optimization technique."},
    {D3D(2903), "D3DXERR_SKINNINGNOTSUPPORTED", "Skinning is not supported."},
    {D3D(2904), "D3DXERR_TOOMANYINFLUENCES", "Too many influences specified."},
    {D3D(2905), "D3DXERR_INVALIDDATA", "The data is invalid."},
    {D3D(2906), "D3DXERR_LOADEDMESHASNODATA", "The mesh has no data."},
    {D3D(2907), "D3DXERR_DUPLICATENAMEDFRAGMENT", "A fragment with that name already exists."},
    {D3D(2908), "D3DXERR_CANNOTREMOVELASTITEM", "The last item cannot be deleted."},
    // DirectSound
    {DSOK(10), "DS_NO_VIRTUALIZATION", "The buffer was created, but another 3D algorithm was substituted."},
    {DS(10), "DSERR_ALLOCATED", "The request failed because resources were already in use."},
    {DS(30), "DSERR_CONTROLUNAVAIL", "The control requested is not available."},
    {DS(50), "DSERR_INVALIDCALL", "This call is not valid for the current state of this object."},
    {DS(70), "DSERR_PRIOLEVELNEEDED", "A cooperative level of DSSCL_PRIORITY or higher is required."},
    {DS(100), "DSERR_BADFORMAT", "The specified wave format is not supported."},
    {DS(120), "DSERR_NODRIVER", "No sound driver is available for use."},
    {DS(130), "DSERR_ALREADYINITIALIZED", "This object is already initialized."},
    {DS(150), "DSERR_BUFFERLOST", "The buffer memory has been lost and must be restored."},
    {DS(160), "DSERR_OTHERAPPHASPRIO", "Another application has a higher priority level."},
    {DS(170), "DSERR_UNINITIALIZED", "This object has not been initialized."},
    {DS(180), "DSERR_BUFFERTOOSMALL", "The buffer size is not great enough to enable effects processing."},
    {DS(190), "DSERR_DS8_REQUIRED", "A DirectSound object of class CLSID_DirectSound8 or later is required."},
    {DS(200), "DSERR_SENDLOOP", "A circular loop of send effects was detected."},
    {DS(210), "DSERR_BADSENDBUFFERGUID", "The GUID specified in an audiopath file does not match a valid mix-in buffer."},
    {DS(220), "DSERR_FXUNAVAILABLE", "The effects requested could not be found on the system."},
    {DS(4449), "DSERR_OBJECTNOTFOUND", "The requested object was not found."},
    // Win32 errors as HRESULT values
    {W32(2), "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."},
    {W32(3), "ERROR_PATH_NOT_FOUND", "The system cannot find the path specified."},
    {W32(4), "ERROR_TOO_MANY_OPEN_FILES", "The system cannot open the file."},
    {W32(8), "ERROR_NOT_ENOUGH_MEMORY", "Not enough storage is available to process this command."},
    {W32(13), "ERROR_INVALID_DATA", "The data is invalid."},
    {W32(18), "ERROR_NO_MORE_FILES", "There are no more files."},
    {W32(32), "ERROR_SHARING_VIOLATION", "The process cannot access the file because it is being used by another process."},
    {W32(38), "ERROR_HANDLE_EOF", "Reached the end of the file."},
    {W32(50), "ERROR_NOT_SUPPORTED", "The request is not supported."},
    {W32(80), "ERROR_FILE_EXISTS", "The file exists."},
    {W32(122), "ERROR_INSUFFICIENT_BUFFER", "The data area passed to a system call is too small."},
    {W32(123), "ERROR_INVALID_NAME", "The filename, directory name, or volume label syntax is incorrect."},
    {W32(126), "ERROR_MOD_NOT_FOUND", "The specified module could not be found."},
    {W32(127), "ERROR_PROC_NOT_FOUND", "The specified procedure could not be found."},
    {W32(183), "ERROR_ALREADY_EXISTS", "Cannot create a file when that file already exists."},
    {W32(234), "ERROR_MORE_DATA", "More data is available."},
    {W32(259), "ERROR_NO_MORE_ITEMS", "No more data is available."},
    {W32(1460), "ERROR_TIMEOUT", "This operation returned because the timeout period expired."},
};

// Returns a pointer into kTable, or null for an unknown value. The linear scan makes the order of
// the table significant: a second row with the same value would never be reached. Success values
// are looked up like failures, so 0 gives the S_OK row.
const Entry* Find(HRESULT hr) {
  for (const Entry& e : kTable)
    if (e.hr == hr) return &e;
  // Null is no error here; each exported function chooses its own fallback for it.
  return nullptr;
}

// Text for a value without a name. The result stays valid until the same thread formats another
// unknown value, which overwrites it.
const char* Hex(HRESULT hr) {
  // Per thread, so that two threads reporting errors at once do not mix their digits. The text
  // needs 11 bytes: "0x", eight digits and the terminator.
  thread_local char buf[16];
  // The cast gives %x the unsigned argument it expects, since failure values are negative as an
  // HRESULT. Padding keeps the width fixed: 5 becomes "0x00000005".
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace

// Never returns null, so the result can go straight into a format string. A known value yields a
// permanent literal, an unknown one the thread's buffer from Hex; to keep the names of two unknown
// values side by side, the caller has to copy the first.
const char* WINAPI DXGetErrorStringA(HRESULT hr) {
  const Entry* e = Find(hr);
  return e ? e->name : Hex(hr);
}

// Never returns null either, but its fallback is the same for every unknown value and does not
// show the number. A message that must identify the error needs DXGetErrorStringA as well.
const char* WINAPI DXGetErrorDescriptionA(HRESULT hr) {
  const Entry* e = Find(hr);
  return e ? e->text : "n/a";
}
