// BSTR texts (a 32-bit byte length before the characters, a terminator after)
// and VARIANT clean-up.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (n + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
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
  v->vt = VT_EMPTY;
  v->llVal = 0;
  return S_OK;
}
