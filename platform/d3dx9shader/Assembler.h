// Shader assembly text (vs.1.0/1.1, ps.1.0-1.4) to the Direct3D 9 token stream.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qmsh {

struct AsmMacro {
  std::string name;
  std::string value;
};

// Assembles `source`. Errors are appended to *errors as
// "<name>(line,col): error X5000: text\n" lines; returns false on any error.
bool Assemble(const char* source, size_t length, const std::vector<AsmMacro>& macros,
              const std::string& name, std::vector<uint32_t>* tokens, std::string* errors);

}  // namespace qmsh
