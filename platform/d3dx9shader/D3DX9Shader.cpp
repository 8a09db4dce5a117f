// The D3DX shader entry points on top of the assembler and the HLSL compiler.
#include <d3dx9shader.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Assembler.h"
#include "HlslCompiler.h"

namespace {

// A byte block owned by its reference count (the ID3DXBuffer contract).
class Blob final : public ID3DXBuffer {
 public:
  // The block starts zeroed with a count of one, so whoever creates it holds the first reference
  // and must pass it on or release it.
  explicit Blob(size_t size) : data_(size) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // Interface ids are compared byte by byte. A match adds a reference for the caller; an unknown
    // id leaves null in *object and adds none.
    if (std::memcmp(&riid, &IID_IUnknown, sizeof(IID)) == 0 || std::memcmp(&riid, &IID_ID3DXBuffer, sizeof(IID)) == 0) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because delete destroys refs_, and nothing may read a
    // member after that.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return data_.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(data_.size()); }

 private:
  std::vector<unsigned char> data_;
  std::atomic<ULONG> refs_{1};
};

// Copies the data into a new block that the caller owns with one reference. A size of zero skips
// the copy, so data may then be null.
ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
  Blob* b = new Blob(size);
  if (size) std::memcpy(b->GetBufferPointer(), data, size);
  return b;
}

// Takes over the reference held by value: it moves to the caller's slot, or is released when there
// is no slot, so the block does not leak.
void SetOut(LPD3DXBUFFER* out, ID3DXBuffer* value) {
  if (out) {
    *out = value;
  } else if (value) {
    value->Release();
  }
}

// The block is one byte longer than the text so that the terminating NUL goes with it: "abc" gives
// 4 bytes. Empty text gives a null buffer.
void SetErrors(LPD3DXBUFFER* out, const std::string& text) {
  if (!out) return;
  *out = text.empty() ? nullptr : MakeBuffer(text.c_str(), text.size() + 1);
}

std::vector<qmsh::AsmMacro> Macros(const D3DXMACRO* defines) {
  std::vector<qmsh::AsmMacro> m;
  // The array ends at the entry whose Name is null, and a null array gives an empty list. A null
  // Definition becomes an empty value, since a std::string can't be built from null.
  for (const D3DXMACRO* d = defines; d && d->Name; ++d) m.push_back({d->Name, d->Definition ? d->Definition : ""});
  return m;
}

HRESULT AssembleText(const char* src, size_t len, const D3DXMACRO* defines, const std::string& name,
                     LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  // Both outputs are cleared first, so after a failure ppShader holds null and the caller can't
  // release a stale pointer.
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  std::vector<uint32_t> tokens;
  std::string errors;
  if (!qmsh::Assemble(src, len, Macros(defines), name, &tokens, &errors)) {
    SetErrors(ppErrorMsgs, errors);
    return D3DXERR_INVALIDDATA;
  }
  // The vector counts 32-bit tokens and the buffer counts bytes, hence the factor 4: 10 tokens
  // make 40 bytes.
  SetOut(ppShader, MakeBuffer(tokens.data(), tokens.size() * 4));
  return S_OK;
}

// Windows-style path: backslashes, and a name that is not found as written is
// looked for case-insensitively in its folder.
bool ReadFileText(const char* path, std::string* text) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // A drive prefix is cut off, so C:\fx\a.vsh is looked up as /fx/a.vsh.
  if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
  std::filesystem::path fp(p);
  std::error_code ec;
  if (!std::filesystem::exists(fp, ec)) {
    std::filesystem::path dir = fp.has_parent_path() ? fp.parent_path() : std::filesystem::path(".");
    std::string want = fp.filename().string();
    bool found = false;
    // Only the last path part is matched without regard to case; the folders must be spelled as on
    // disk. Errors go to ec instead of being thrown, so an unreadable folder ends the loop and
    // counts as not found.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      std::string have = it->path().filename().string();
      if (have.size() == want.size() && strncasecmp(have.c_str(), want.c_str(), have.size()) == 0) {
        fp = it->path();
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  std::ifstream in(fp, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

class IncludeBridge : public qmsh::HlslIncludeHandler {
 public:
  explicit IncludeBridge(ID3DXInclude* inc) : inc_(inc) {}
  bool Open(bool system, const std::string& file, std::string* text) override {
    LPCVOID data = nullptr;
    UINT bytes = 0;
    if (FAILED(inc_->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, file.c_str(), nullptr, &data, &bytes)) || !data)
      return false;
    // The text is copied before Close, because the handler may free its data there.
    text->assign(static_cast<const char*>(data), bytes);
    inc_->Close(data);
    return true;
  }

 private:
  ID3DXInclude* inc_;
};

}  // namespace

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, CONST D3DXMACRO* pDefines, LPD3DXINCLUDE,
                                  DWORD, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (!pSrcData) return D3DERR_INVALIDCALL;
  return AssembleText(pSrcData, SrcDataLen, pDefines, "memory", ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, CONST D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  // Cleared here as well, since the early returns below leave before AssembleText would do it.
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!pSrcFile) return D3DERR_INVALIDCALL;
  std::string text;
  if (!ReadFileText(pSrcFile, &text)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return AssembleText(text.data(), text.size(), pDefines, pSrcFile, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource, CONST D3DXMACRO* pDefines,
                                               LPD3DXINCLUDE, DWORD, LPD3DXBUFFER* ppShader,
                                               LPD3DXBUFFER* ppErrorMsgs) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!pSrcResource) return D3DERR_INVALIDCALL;
  HRSRC res = FindResourceA(hSrcModule, pSrcResource, RT_RCDATA);
  if (!res) return D3DXERR_INVALIDDATA;
  HGLOBAL data = LoadResource(hSrcModule, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  DWORD size = SizeofResource(hSrcModule, res);
  if (!bytes) return D3DXERR_INVALIDDATA;
  // An integer resource id is a number packed into the pointer, not a string, so it must not be
  // read as the name for the error lines.
  std::string name = IS_INTRESOURCE(pSrcResource) ? "resource" : pSrcResource;
  return AssembleText(static_cast<const char*>(bytes), size, pDefines, name, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, CONST D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 LPCSTR pFunctionName, LPCSTR pProfile, DWORD, LPD3DXBUFFER* ppShader,
                                 LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (ppConstantTable) *ppConstantTable = nullptr;
  if (!pSrcData || !pProfile) return D3DERR_INVALIDCALL;
  IncludeBridge bridge(pInclude);
  std::vector<uint32_t> code;
  std::string errors;
  // The bridge is built even around a null pInclude, but its address is passed only for a real
  // handler, so Open never runs on a null inc_. A missing function name selects main.
  if (!qmsh::CompileHlsl(pSrcData, SrcDataLen, Macros(pDefines), pInclude ? &bridge : nullptr,
                         pFunctionName ? pFunctionName : "main", pProfile, "memory", &code, &errors)) {
    SetErrors(ppErrorMsgs, errors);
    return E_FAIL;
  }
  SetOut(ppShader, MakeBuffer(code.data(), code.size() * 4));
  return S_OK;
}
