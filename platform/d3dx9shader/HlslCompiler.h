// HLSL (Direct3D 9 profiles) to the GLSL stage container of ShaderTranslator.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Assembler.h"

namespace qmsh {

// An include request: returns false when `file` cannot be opened.
struct HlslIncludeHandler {
  virtual bool Open(bool system, const std::string& file, std::string* text) = 0;
  virtual ~HlslIncludeHandler() = default;
};

// Compiles `source` for `profile` (vs_1_1, vs_2_0, vs_3_0, ps_2_0, ps_3_0)
// with entry point `entry`. Errors are appended to *errors as
// "<name>(line,col): error X3000: text\n" lines; returns false on error.
bool CompileHlsl(const char* source, size_t length, const std::vector<AsmMacro>& macros,
                 HlslIncludeHandler* includes, const std::string& entry, const std::string& profile,
                 const std::string& name, std::vector<uint32_t>* code, std::string* errors);

// The glslang step alone (GlslangFrontEnd.cpp): HLSL to SPIR-V, or false
// with glslang's own log.
bool HlslToSpirv(const std::string& source, const std::string& preamble, HlslIncludeHandler* includes,
                 const std::string& entry, bool pixel, const std::string& name, std::vector<unsigned>* spirv,
                 std::string* log);
// glslang's one-time start-up (HlslToSpirv does it too).
void InitializeHlslFrontEnd();

// HlslToSpirv in a child process (IsolatedCompile.cpp): glslang crashes on
// some malformed sources, which must not end the program. A child that does
// not answer within its time or dies is a failed compile with a log line.
bool HlslToSpirvIsolated(const std::string& source, const std::string& preamble, HlslIncludeHandler* includes,
                         const std::string& entry, bool pixel, const std::string& name,
                         std::vector<unsigned>* spirv, std::string* log);

}  // namespace qmsh
