// CD3DApplication: construction, the virtual defaults, Create and the tables
// of adapters and monitors.

#include "D3DApplication/d3dapp.h"

CD3DApplication* g_Application = nullptr;
HINSTANCE g_hAppInstance = nullptr;

CD3DApplication::CD3DApplication(const std::string&) { g_Application = this; }
CD3DApplication::~CD3DApplication() {
  if (g_Application == this) g_Application = nullptr;
}

HRESULT CD3DApplication::BeforeCreateDevice() { return 0; }
HRESULT CD3DApplication::ConfirmDevice(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
HRESULT CD3DApplication::InitApplication() { return 0; }
HRESULT CD3DApplication::InitDeviceObjects() { return 0; }
HRESULT CD3DApplication::ResetDevice() { return 0; }
HRESULT CD3DApplication::FrameMove() { return 0; }
HRESULT CD3DApplication::Render() { return 0; }
HRESULT CD3DApplication::InvalidateDeviceObjects() { return 0; }
HRESULT CD3DApplication::DeleteDeviceObjects() { return 0; }
HRESULT CD3DApplication::FinalCleanup() { return 0; }
bool CD3DApplication::IsFrameDue() { return true; }
bool CD3DApplication::ShouldRender() { return true; }
void CD3DApplication::PollMonitorPower() {}
void CD3DApplication::OnIdle() {}
void CD3DApplication::ChooseDisplayMode(UINT) {}
HRESULT CD3DApplication::Create(HINSTANCE) { return E_FAIL; }
INT CD3DApplication::Run() { return 0; }
INT CD3DApplication::RunTestingMode() { return 0; }
LRESULT CD3DApplication::HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}
std::string CD3DApplication::Translate(const std::string& text) { return text; }
void CD3DApplication::OnMonitorPower(bool) {}
void CD3DApplication::OnResume() {}
std::string CD3DApplication::GetShortName() { return "Undefined"; }
std::string CD3DApplication::GetDataFileBaseName() { return "Undefined"; }
std::string CD3DApplication::GetVersion() { return "0.0.0"; }
std::string CD3DApplication::GetLanguage() { return "en"; }
std::string CD3DApplication::GetBuildHash() { return std::string(); }
void CD3DApplication::StartUsageStatistics() {}

LRESULT CALLBACK CD3DApplication::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return g_Application ? g_Application->HandleMessage(hWnd, msg, wParam, lParam)
                       : DefWindowProcA(hWnd, msg, wParam, lParam);
}
