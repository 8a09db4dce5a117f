// BSTR texts (a 32-bit byte length before the characters, a terminator after),
// VARIANT clean-up and vectors of numbers.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

// Allocates and frees the strings, variants and one-dimensional number vectors that pass through
// automation interfaces. A string pointer sits four bytes into its heap block, so release and
// length lookup both step back to the prefix that SysAllocString wrote, and a plain character
// pointer must not be given to them. VariantClear connects the two halves by releasing the string
// or array a variant holds. A vector is two heap blocks, header and data, and element access
// subtracts the lower bound from the caller's index.
BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (n + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  // The prefix leaves out the terminator: with two-byte characters, "abc" stores 6 and
  // SysStringLen returns 3.
  const uint32_t bytes = static_cast<uint32_t>(n * sizeof(OLECHAR));
  std::memcpy(block, &bytes, sizeof bytes);
  auto* s = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  std::memcpy(s, text, (n + 1) * sizeof(OLECHAR));
  return s;
}

void WINAPI SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

UINT WINAPI SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANT* v) {
  if (v) v->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  // VT_ARRAY is a flag combined with the element type, hence the mask test instead of an equality.
  if (v->vt & VT_ARRAY) SafeArrayDestroy(v->parray);
  v->vt = VT_EMPTY;
  v->llVal = 0;
  return S_OK;
}

namespace {
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    default: return 0;
  }
}
}  // namespace

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  const ULONG size = ElementSize(vt);
  // A size of 0 from ElementSize marks an element type that is not supported.
  if (!size) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  a->cDims = 1;
  a->cbElements = size;
  a->rgsabound[0] = {count, lowerBound};
  // An empty vector still gets room for one element, so a null pvData can be read as an allocation
  // failure.
  a->pvData = std::calloc(count ? count : 1, size);
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  return a;
}

HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  std::free(a->pvData);
  std::free(a);
  return S_OK;
}

HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = a->rgsabound[0].lLbound;
  return S_OK;
}

// The upper bound is inclusive: lower bound 0 with 5 elements gives 4, and an empty vector gives
// -1.
HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = a->rgsabound[0].lLbound + static_cast<LONG>(a->rgsabound[0].cElements) - 1;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!a || !indices || !value) return E_INVALIDARG;
  // The 64-bit difference cannot overflow, even for a large index with a negative lower bound.
  const long long at = static_cast<long long>(indices[0]) - a->rgsabound[0].lLbound;
  if (at < 0 || at >= static_cast<long long>(a->rgsabound[0].cElements)) return DISP_E_BADINDEX;
  std::memcpy(value, static_cast<char*>(a->pvData) + at * a->cbElements, a->cbElements);
  return S_OK;
}
