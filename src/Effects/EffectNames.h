// The words of effect files for Direct3D 9 states and values. Every lookup
// upper-cases its text; on failure it returns 0 and sets `expected` to the
// text a message shows (the accepted names in byte order, or the rule).
#pragma once

#include <d3d9.h>

#include <map>
#include <string>

typedef std::map<std::string, DWORD> EffectNameTable;

// Whole-key lookup of the upper-cased text; on failure `expected` lists all keys joined by ", ".
DWORD LookupName(const EffectNameTable& table, const std::string& text, std::string& expected);
// ASCII upper case.
std::string UpperCase(const std::string& text);

D3DTEXTURESTAGESTATETYPE ParseTextureStageStateType(const std::string& text, std::string& expected);
DWORD ParseTextureStageStateValue(D3DTEXTURESTAGESTATETYPE type, const std::string& text, std::string& expected);
D3DSAMPLERSTATETYPE ParseSamplerStateType(const std::string& text, std::string& expected);
DWORD ParseSamplerStateValue(D3DSAMPLERSTATETYPE type, const std::string& text, std::string& expected);
D3DRENDERSTATETYPE ParseRenderStateType(const std::string& text, std::string& expected);
DWORD ParseRenderStateValue(D3DRENDERSTATETYPE type, const std::string& text, std::string& expected);
D3DTRANSFORMSTATETYPE ParseTransformType(const std::string& text, std::string& expected);
D3DDECLTYPE ParseDeclarationType(const std::string& text, std::string& expected);
D3DDECLUSAGE ParseDeclarationUsage(const std::string& text, std::string& expected);
// Bytes of a declaration type (FLOAT1 to SHORT4); 0 for others.
unsigned DeclarationTypeSize(D3DDECLTYPE type);

// The value rules: a float as its bit pattern ("float number"), "%i" then
// "0x%x" ("dec or hex number"), TRUE/FALSE ("TRUE or FALSE").
DWORD ParseFloatValue(const std::string& text, std::string& expected);
DWORD ParseIntegerValue(const std::string& text, std::string& expected);
DWORD ParseBooleanValue(const std::string& text, std::string& expected);
