// Reads the XML of an effect file into the effect model: name, condition,
// techniques of passes with their states, textures, transforms, shader
// constants and shaders. A bad element is recorded as a message and skipped;
// only a shader or declaration that the device refuses drops its technique.
// The loader writes no log: the caller prints the messages.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Effects/Effect.h"

class TiXmlDocument;
class TiXmlElement;

// Raised by the shader readers when the device cannot create an object; ends the technique.
class ErrorShaderLoading {};
class ErrorVertexShaderLoading : public ErrorShaderLoading {};
class ErrorPixelShaderLoading : public ErrorShaderLoading {};

// A shader constant of the pass so far, for the HLSL declarations.
struct ConstantDeclaration {
  int startRegister;
  std::string type;  // as written in "Type"
  std::string variable;
  int count;
};

// A texture of the pass so far, for the HLSL sampler declarations.
struct SamplerDeclaration {
  int stage;
  std::string variable;
};

struct NamedVertexShader {
  EffectComRef<IDirect3DVertexShader9> shader;
  std::vector<std::string> semantics;
  EffectComRef<IDirect3DVertexDeclaration9> declaration;
};

class EffectLoader {
 public:
  EffectLoader();
  ~EffectLoader();
  EffectLoader(const EffectLoader&) = delete;
  EffectLoader& operator=(const EffectLoader&) = delete;

  // Parses `length` bytes (a zero-terminated copy) and reads them into `effect`; true when an "Effect" element was read.
  bool LoadFromText(const char* text, size_t length, Effect* effect);
  // The same over a file that TinyXML opens itself.
  bool LoadFromFile(const char* path, Effect* effect);
  // Reads every "Effect" element of the document into the current effect; true when there was one.
  bool ParseDocument(const TiXmlDocument& document);
  // The effect that the readers fill (not owned).
  void SetEffect(Effect* effect) { m_pEffect = effect; }
  // Messages of the last load, in order.
  const std::vector<std::string>& GetMessages() const { return m_Messages; }

  // Readers of the elements, in the order the schema nests them.
  void ReadEffect(const TiXmlElement* element);
  // Appends the "Texture" children with text to the current effect's condition.
  void ReadCondition(const TiXmlElement* element);
  void ReadTechnique(const TiXmlElement* element);
  void ReadPass(const TiXmlElement* element);
  void ReadStage(const TiXmlElement* element, int stage);
  void ReadTextureStageState(const TiXmlElement* element, int stage);
  void ReadSamplerState(const TiXmlElement* element, int stage);
  void ReadRenderState(const TiXmlElement* element);
  void ReadTexture(const TiXmlElement* element, int stage);
  void ReadTransform(const TiXmlElement* element);
  void ReadVertexShaderConstant(const TiXmlElement* element);
  void ReadPixelShaderConstant(const TiXmlElement* element);
  void ReadVertexShader(const TiXmlElement* element);
  void ReadPixelShader(const TiXmlElement* element);
  void ReadMatch(const TiXmlElement* element);
  void ReadDeclaration(const TiXmlElement* element);
  void ReadStream(const TiXmlElement* element);
  void ReadRegister(const TiXmlElement* element);
  void ReadVertexShaderCode(const TiXmlElement* element);
  void ReadPixelShaderCode(const TiXmlElement* element);

  // The HLSL declarations of the pass's constants (and, for pixel shaders, samplers) followed by `source`.
  std::string WriteVertexShaderDeclarations(const std::string& source) const;
  std::string WritePixelShaderDeclarations(const std::string& source) const;

  // Test hooks: the declarations and vertex elements read so far.
  const std::vector<ConstantDeclaration>& GetVertexConstantDeclarations() const { return m_VertexConstants; }
  const std::vector<ConstantDeclaration>& GetPixelConstantDeclarations() const { return m_PixelConstants; }
  const std::vector<D3DVERTEXELEMENT9>& GetVertexElements() const { return m_VertexElements; }

 private:
  void ReadShaderConstant(const TiXmlElement* element, bool vertex);
  void AddMessage(const std::string& message) { m_Messages.push_back(message); }
  // Declares and returns the named variable for the pass being read.
  EffectVariablePtr BindVariable(const std::string& name);
  IDirect3DDevice9* Device() const;
  // Adds a shader alternative under the current match condition.
  void BindVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                        const std::vector<std::string>& semantics);
  void BindPixelShader(IDirect3DPixelShader9* shader);
  EffectVariablePtr BindMatchVariable();

  std::vector<std::string> m_Messages;
  Effect* m_pEffect = nullptr;
  Technique m_Technique;
  Pass m_Pass;
  int m_PassIndex = 0;
  int m_VertexRegister = 0;
  int m_PixelRegister = 0;
  std::vector<ConstantDeclaration> m_VertexConstants;
  std::vector<ConstantDeclaration> m_PixelConstants;
  std::vector<SamplerDeclaration> m_Samplers;

  // Shader elements.
  std::vector<D3DVERTEXELEMENT9> m_VertexElements;
  int m_StreamIndex = 0;
  WORD m_StreamOffset = 0;
  std::vector<std::string> m_Semantics;
  std::map<DWORD, BYTE> m_UsageCounters;
  std::string m_ShaderName;
  std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
  std::map<std::string, EffectComRef<IDirect3DPixelShader9>> m_NamedPixelShaders;
  std::string m_MatchVariable;
  DWORD m_MatchValue = 0;
  int m_MatchDefault = -1;
  // Everything created during the load, held until the loader goes.
  std::vector<EffectComRef<IDirect3DVertexShader9>> m_CreatedVertexShaders;
  std::vector<EffectComRef<IDirect3DVertexDeclaration9>> m_CreatedDeclarations;
  std::vector<EffectComRef<IDirect3DPixelShader9>> m_CreatedPixelShaders;
};

// The text of an element: its first child when that is text or CDATA, else "".
std::string GetElementText(const TiXmlElement* element);
// True when `text` begins with "Variable:" in any letter case; `name` gets the rest.
bool ParseVariableReference(const char* text, std::string& name);
// Each compiler error line with a "(line,col):" position, followed by that
// source line and a caret under the column; lines without a position are left out.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);
