// glslang's HLSL front end. This file alone is built like glslang itself,
// without run-time type information, so it holds nothing but the calls into
// glslang (see CMakeLists.txt).
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <mutex>

#include "HlslCompiler.h"

namespace qmsh {
namespace {

// Hands glslang's include callbacks to the handler. Each result keeps its text in a heap string
// stored as userData, since the result itself only points at the characters; releaseInclude frees
// both.
class Includer : public glslang::TShader::Includer {
 public:
  explicit Includer(HlslIncludeHandler* h) : handler_(h) {}
  IncludeResult* includeLocal(const char* header, const char*, size_t) override { return Open(false, header); }
  IncludeResult* includeSystem(const char* header, const char*, size_t) override { return Open(true, header); }
  void releaseInclude(IncludeResult* r) override {
    if (!r) return;
    delete static_cast<std::string*>(r->userData);
    delete r;
  }

 private:
  IncludeResult* Open(bool system, const char* header) {
    // A null result tells glslang that the include could not be resolved.
    if (!handler_) return nullptr;
    auto* text = new std::string;
    if (!handler_->Open(system, header, text)) {
      delete text;
      return nullptr;
    }
    return new IncludeResult(header, text->data(), text->size(), text);
  }
  HlslIncludeHandler* handler_;
};

}  // namespace

void InitializeHlslFrontEnd() {
  // call_once makes concurrent first calls wait for the one that runs the set-up.
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

bool HlslToSpirv(const std::string& src, const std::string& preamble, HlslIncludeHandler* includes,
                 const std::string& entry, bool pixel, const std::string& name, std::vector<unsigned>* spirv,
                 std::string* log) {
  InitializeHlslFrontEnd();
  EShLanguage lang = pixel ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(lang);
  // glslang keeps the pointers it is given here instead of copying the text, so src, name and
  // preamble must outlive the parse.
  const char* text = src.c_str();
  int len = int(src.size());
  const char* names[] = {name.c_str()};
  shader.setStringsWithLengthsAndNames(&text, &len, names, 1);
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());
  shader.setEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setHlslIoMapping(true);
  // Makes the SPIR-V carry the HLSL semantic names as decorations, which ReadSemantics needs later
  // to map inputs and outputs.
  shader.setEnvTargetHlslFunctionality1();
  // Textures and samplers are merged into combined ones, the form BindSamplers accepts; it refuses
  // separate images.
  shader.setTextureSamplerTransformMode(EShTexSampTransUpgradeTextureRemoveSampler);
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  EShMessages msgs = EShMessages(EShMsgReadHlsl | EShMsgHlslOffsets | EShMsgHlslDX9Compatible | EShMsgSpvRules |
                                 EShMsgEnhanced);
  Includer includer(includes);
  if (!shader.parse(GetDefaultResources(), 100, false, msgs, includer)) {
    *log = shader.getInfoLog();
    return false;
  }
  // Declared after shader so that it is destroyed first, as glslang requires of a linked program.
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO carries out the automatic locations and bindings asked for above, so it has to run
  // before the SPIR-V is written.
  if (!program.link(msgs) || !program.mapIO()) {
    *log = program.getInfoLog();
    return false;
  }
  glslang::SpvOptions spvOptions;
  glslang::GlslangToSpv(*program.getIntermediate(lang), *spirv, &spvOptions);
  return true;
}

}  // namespace qmsh
