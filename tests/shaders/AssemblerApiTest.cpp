// D3DXAssembleShader*: error lines with their position, buffers, macros and
// files found as Windows would find them.
#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cstring>
#include <fstream>

#include "TestHome.h"

namespace {

// Feeds shader text to the assembler from memory, from files and from the resource table, and
// checks the tokens or the error text that come back. A call leaves up to two buffers; Take turns
// them and the HRESULT into a Result of plain values and releases both on the way. Assemble does
// this for text in memory, while the file and resource tests call D3DX themselves and hand the
// buffers to Take, so they clear both pointers before the next call.
struct Result {
  HRESULT hr;
  std::vector<uint32_t> code;
  std::string errors;
};

// Takes over the caller's reference to both buffers, so neither may be used after the call. Null
// stands for a buffer that was not produced and leaves its field empty.
Result Take(HRESULT hr, LPD3DXBUFFER code, LPD3DXBUFFER errors) {
  Result r{hr, {}, ""};
  if (code) {
    r.code.resize(code->GetBufferSize() / 4);
    std::memcpy(r.code.data(), code->GetBufferPointer(), r.code.size() * 4);
    // The count has to reach zero: a higher one would mean that something besides the caller still
    // holds the token buffer.
    EXPECT_EQ(code->Release(), 0u);
  }
  if (errors) {
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    // The text is read as a C string below, so the buffer must count its terminator in its size.
    EXPECT_EQ(text[errors->GetBufferSize() - 1], '\0');
    r.errors = text;
    errors->Release();
  }
  return r;
}

Result Assemble(const std::string& src, const D3DXMACRO* macros = nullptr) {
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  HRESULT hr = D3DXAssembleShader(src.c_str(), UINT(src.size()), macros, nullptr, 0, &code, &errors);
  return Take(hr, code, errors);
}

TEST(AssemblerApi, ErrorsNameLineAndColumn) {
  // Lines and columns count from 1. In "mov r0, q3" eight characters precede q3, which gives
  // column 9; a missing token is placed where it was due, so the ten characters of "add r0, r0"
  // give column 11.
  const struct {
    const char* src;
    const char* error;  // expected start of the error line
  } cases[] = {
      {"vs.1.1\ndcl_position v0\nmov oPos, v0\nfoo r1, r2\n", "memory(4,1): error X5000: unknown instruction 'foo'"},
      {"ps.1.1\nmov r0, q3\n", "memory(2,9): error X5000: unknown register 'q3'"},
      {"ps.1.1\n  mov r0.xy, c0\n", "memory(2,10): error X5000: pixel shader 1.0-1.3 write masks"},
      {"ps.1.1\nmov r5, c0\n", "memory(2,5): error X5000: register 'r5' out of range"},
      {"ps.1.4\ntexld r0, t0\nmov c0, r0\n", "memory(3,5): error X5000: constant registers cannot be written"},
      {"vs.1.1\nmov r0, v0\nadd r0, r0\n", "memory(3,11): error X5000: ',' expected"},
      {"mov r0, c0\n", "memory(1,1): error X5000: shader version expected"},
      {"vs.2.0\n", "memory(1,1): error X5000: unsupported shader version vs.2.0"},
      {"ps.1.1\ntexld r0, t0\n", "memory(2,1): error X5000: unknown instruction 'texld'"},
      {"ps.1.1\ntex r0\n", "memory(2,5): error X5000: texture instructions write texture registers"},
      {"ps.1.4\ntexcrd t1, t0\n", "memory(2,8): error X5000: texture registers are read-only"},
      {"ps.1.4\ntexdepth r1\n", "memory(2,10): error X5000: texdepth writes r5"},
      {"vs.1.1\nmov_sat r0, c0\n", "memory(2,1): error X5000: _sat is not available in vertex shaders"},
      {"vs.1.1\nmov r0, c[1e30]\n", "memory(2,11): error X5000: constant offset out of range"},
      {"vs.1.1\nmov r0, c[300 + a0.x]\n", "memory(2,11): error X5000: constant offset out of range"},
      {"vs.1.1\nmov r0, v0\n", "memory(1,1): error X5000:"},  // v0 without dcl is found when translating
  };
  for (const auto& c : cases) {
    Result r = Assemble(c.src);
    if (std::string(c.src) == "vs.1.1\nmov r0, v0\n") {
      EXPECT_EQ(r.hr, S_OK);  // the assembler accepts it; the device rejects it
      continue;
    }
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.src;
    EXPECT_TRUE(r.code.empty());
    // rfind with position 0 can match only at the start, so this compares a prefix and the rest of
    // the message stays free.
    EXPECT_EQ(r.errors.rfind(c.error, 0), 0u) << "got: " << r.errors;
  }
  // Every error of a text is reported, one line each.
  Result two = Assemble("ps.1.1\nmov r0, q3\nmov r0, z9\n");
  EXPECT_NE(two.errors.find("memory(2,9)"), std::string::npos);
  EXPECT_NE(two.errors.find("memory(3,9)"), std::string::npos);
}

TEST(AssemblerApi, MacrosAndConditionals) {
  D3DXMACRO macros[] = {{"LIGHT", "c4"}, {"USE_SPECULAR", "1"}, {nullptr, nullptr}};
  Result r = Assemble(
      "ps.1.1\n#ifdef USE_SPECULAR\nmov r0, LIGHT\n#else\nmov r0, c1\n#endif\n#define HALF c2\nadd r0, r0, HALF\n", macros);
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  // One version token, three for mov, four for add and the end token. The fourth token ends in 4
  // because LIGHT became c4; the #else branch would have put c1 there.
  std::vector<uint32_t> expected = {0xFFFF0101, 0x1, 0x800F0000, 0xA0E40004, 0x2, 0x800F0000, 0x80E40000, 0xA0E40002,
                                    0x0000FFFF};
  EXPECT_EQ(r.code, expected);
  EXPECT_TRUE(r.errors.empty());
}

TEST(AssemblerApi, FromFileWithWindowsPathAndCase) {
  std::string dir = qmtest::MakeTempDir("asm");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // assembler opens the file.
  std::ofstream(dir + "/Overlay.psh") << "ps.1.1\ntex t0\nmov r0, t0\n";
  std::ofstream(dir + "/Bad.psh") << "ps.1.1\n\nmov r0, t9\n";
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  std::string windowsName = dir + "\\OVERLAY.PSH";
  HRESULT hr = D3DXAssembleShaderFromFileA(windowsName.c_str(), nullptr, nullptr, 0, &code, &errors);
  Result ok = Take(hr, code, errors);
  EXPECT_EQ(ok.hr, S_OK) << ok.errors;
  // 1 + 2 + 3 + 1 tokens: each instruction takes one token plus one for each operand.
  EXPECT_EQ(ok.code.size(), 7u);  // version, tex, mov, end
  // Take has released these buffers; a call that left a pointer untouched would otherwise hand the
  // old one to Take again.
  code = errors = nullptr;
  std::string bad = dir + "/Bad.psh";
  hr = D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0, &code, &errors);
  Result r = Take(hr, code, errors);
  EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
  EXPECT_EQ(r.errors.rfind(bad + "(3,9): error X5000:", 0), 0u) << r.errors;
  code = errors = nullptr;
  std::string missing = dir + "/none.psh";
  hr = D3DXAssembleShaderFromFileA(missing.c_str(), nullptr, nullptr, 0, &code, &errors);
  Result m = Take(hr, code, errors);
  EXPECT_TRUE(FAILED(m.hr));
  EXPECT_TRUE(m.code.empty());
  // Without output pointers nothing leaks.
  EXPECT_EQ(D3DXAssembleShaderFromFileA(windowsName.c_str(), nullptr, nullptr, 0, nullptr, nullptr), S_OK);
}

TEST(AssemblerApi, FromResourceOfTheProgram) {
  static const char text[] = "ps.1.1\ntex t0\nmov r0, t0\n";
  static const char bad[] = "ps.1.1\nmov r0, t7\n";
  // Each entry holds a begin and an end pointer; the - 1 keeps the literal's terminating zero out
  // of the resource.
  static const QmResourceEntry entries[] = {
      {nullptr, 10, "OVERLAY.PSH", 0, reinterpret_cast<const unsigned char*>(text),
       reinterpret_cast<const unsigned char*>(text) + sizeof text - 1},
      {nullptr, 10, "BAD.PSH", 0, reinterpret_cast<const unsigned char*>(bad),
       reinterpret_cast<const unsigned char*>(bad) + sizeof bad - 1},
  };
  static const QmResourceTable table = {entries, 2, 0, 0, 0};
  // The table is a process-wide pointer, so the old value is kept and put back at the end for the
  // tests that follow.
  const QmResourceTable* previous = qm_resource_table;
  qm_resource_table = &table;
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  HRESULT hr = D3DXAssembleShaderFromResourceA(nullptr, "Overlay.psh", nullptr, nullptr, 0, &code, &errors);
  Result ok = Take(hr, code, errors);
  EXPECT_EQ(ok.hr, S_OK) << ok.errors;
  EXPECT_EQ(ok.code, Assemble(text).code);
  code = errors = nullptr;
  hr = D3DXAssembleShaderFromResourceA(nullptr, "bad.psh", nullptr, nullptr, 0, &code, &errors);
  Result r = Take(hr, code, errors);
  EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
  // The message carries the name as requested, "bad.psh", not the upper-case spelling stored in
  // the table.
  EXPECT_EQ(r.errors.rfind("bad.psh(2,9): error X5000:", 0), 0u) << r.errors;
  // A non-null dummy shows that a failing call itself writes null to the output; it is never
  // dereferenced here.
  code = reinterpret_cast<LPD3DXBUFFER>(1);
  EXPECT_TRUE(FAILED(D3DXAssembleShaderFromResourceA(nullptr, "None.psh", nullptr, nullptr, 0, &code, nullptr)));
  EXPECT_EQ(code, nullptr);
  qm_resource_table = previous;
}

}  // namespace
