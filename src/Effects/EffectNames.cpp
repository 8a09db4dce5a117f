#include "Effects/EffectNames.h"

DWORD LookupName(const EffectNameTable&, const std::string&, std::string& expected) { expected = "?"; return 0; }
std::string UpperCase(const std::string& text) { return text; }
D3DTEXTURESTAGESTATETYPE ParseTextureStageStateType(const std::string&, std::string& e) { e = "?"; return (D3DTEXTURESTAGESTATETYPE)0; }
DWORD ParseTextureStageStateValue(D3DTEXTURESTAGESTATETYPE, const std::string&, std::string& e) { e = "?"; return 0; }
D3DSAMPLERSTATETYPE ParseSamplerStateType(const std::string&, std::string& e) { e = "?"; return (D3DSAMPLERSTATETYPE)0; }
DWORD ParseSamplerStateValue(D3DSAMPLERSTATETYPE, const std::string&, std::string& e) { e = "?"; return 0; }
D3DRENDERSTATETYPE ParseRenderStateType(const std::string&, std::string& e) { e = "?"; return (D3DRENDERSTATETYPE)0; }
DWORD ParseRenderStateValue(D3DRENDERSTATETYPE, const std::string&, std::string& e) { e = "?"; return 0; }
D3DTRANSFORMSTATETYPE ParseTransformType(const std::string&, std::string& e) { e = "?"; return (D3DTRANSFORMSTATETYPE)0; }
D3DDECLTYPE ParseDeclarationType(const std::string&, std::string& e) { e = "?"; return (D3DDECLTYPE)0; }
D3DDECLUSAGE ParseDeclarationUsage(const std::string&, std::string& e) { e = "?"; return (D3DDECLUSAGE)0; }
unsigned DeclarationTypeSize(D3DDECLTYPE) { return 0; }
DWORD ParseFloatValue(const std::string&, std::string& e) { e = "?"; return 0; }
DWORD ParseIntegerValue(const std::string&, std::string& e) { e = "?"; return 0; }
DWORD ParseBooleanValue(const std::string&, std::string& e) { e = "?"; return 0; }
