#include "Effects/EffectLoader.h"

EffectLoader::EffectLoader() {}
EffectLoader::~EffectLoader() {}
bool EffectLoader::LoadFromText(const char*, size_t, Effect* effect) { m_pEffect = effect; return false; }
bool EffectLoader::LoadFromFile(const char*, Effect* effect) { m_pEffect = effect; return false; }
bool EffectLoader::ParseDocument(const TiXmlDocument&) { return false; }
void EffectLoader::ReadEffect(const TiXmlElement*) {}
void EffectLoader::ReadCondition(const TiXmlElement*) {}
void EffectLoader::ReadTechnique(const TiXmlElement*) {}
void EffectLoader::ReadPass(const TiXmlElement*) {}
void EffectLoader::ReadStage(const TiXmlElement*, int) {}
void EffectLoader::ReadTextureStageState(const TiXmlElement*, int) {}
void EffectLoader::ReadSamplerState(const TiXmlElement*, int) {}
void EffectLoader::ReadRenderState(const TiXmlElement*) {}
void EffectLoader::ReadTexture(const TiXmlElement*, int) {}
void EffectLoader::ReadTransform(const TiXmlElement*) {}
void EffectLoader::ReadVertexShaderConstant(const TiXmlElement*) {}
void EffectLoader::ReadPixelShaderConstant(const TiXmlElement*) {}
void EffectLoader::ReadVertexShader(const TiXmlElement*) {}
void EffectLoader::ReadPixelShader(const TiXmlElement*) {}
void EffectLoader::ReadMatch(const TiXmlElement*) {}
void EffectLoader::ReadDeclaration(const TiXmlElement*) {}
void EffectLoader::ReadStream(const TiXmlElement*) {}
void EffectLoader::ReadRegister(const TiXmlElement*) {}
void EffectLoader::ReadVertexShaderCode(const TiXmlElement*) {}
void EffectLoader::ReadPixelShaderCode(const TiXmlElement*) {}
std::string EffectLoader::WriteVertexShaderDeclarations(const std::string& s) const { return s; }
std::string EffectLoader::WritePixelShaderDeclarations(const std::string& s) const { return s; }
void EffectLoader::ReadShaderConstant(const TiXmlElement*, bool) {}
EffectVariablePtr EffectLoader::BindVariable(const std::string&) { return nullptr; }
IDirect3DDevice9* EffectLoader::Device() const { return nullptr; }
std::string GetElementText(const TiXmlElement*) { return {}; }
bool ParseVariableReference(const char*, std::string&) { return false; }
std::string FormatShaderErrors(const std::string&, const std::string&) { return {}; }
