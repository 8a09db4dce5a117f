// The scene pack through the whole scene loading of the player
// (CQuellmoor3D::LoadScene, then one frame update and one drawn frame) on a
// small headless device, with the player's own resources embedded: nothing a
// pack holds may crash the player.
#include <d3d9.h>
#include <windows.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "Graphics/DeviceStateManager.h"
#include "Quellmoor.h"
#include "Scene/Scene.h"
#include "Storage/MetaStorage.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// "Quellmoor.sss" over the current input, searched before the resources.
class PackStorage : public Storage::IStorage {
 public:
  void Set(const uint8_t* data, size_t size) {
    m_pData = data;
    m_Size = size;
  }
  Storage::IStorageFile* OpenFile(const std::string& name) override {
    return IsPack(name) ? new Storage::CMemoryFile(m_pData, static_cast<DWORD>(m_Size)) : nullptr;
  }
  void CloseFile(Storage::IStorageFile* file) override { delete file; }
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override {
    Storage::CNamePattern p(pattern);
    if (!p.IsValid() || !p.Matches("Quellmoor.sss")) return false;
    if (list) list->push_back("Quellmoor.sss");
    return true;
  }

 private:
  static bool IsPack(const std::string& name) {
    const std::string want = "quellmoor.sss";
    if (name.size() != want.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != want[i]) return false;
    return true;
  }
  const uint8_t* m_pData = nullptr;
  size_t m_Size = 0;
};

// The application without a loading screen (it would pump window messages).
class FuzzApp : public CQuellmoor3D {
 public:
  FuzzApp() : CQuellmoor3D("") {}
  void DrawLoadingScreen(int steps) override { m_uLoadingStep += static_cast<UINT>(steps); }
};

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

PackStorage g_Pack;
IDirect3DDevice9* g_Device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("QUELLMOOR_HEADLESS", "1", 0);
  // llvmpipe draws the small frame on this thread: its rasterizer threads
  // cost more than they save at 160x120.
  setenv("LP_NUM_THREADS", "0", 0);
  // Whatever the player keeps per user stays beside the run.
  setenv("QUELLMOOR_HOME", (std::filesystem::current_path() / "fuzz_loadscene.home").c_str(), 0);
  g_Log.SetLineLimit(0);
  google::protobuf::SetLogHandler(nullptr);
  EnableDebugTime();
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "fuzz_loadscene";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "fuzz_loadscene", "fuzz", WS_POPUP, 0, 0, 160, 120, nullptr, nullptr, nullptr,
                                nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = 160;
  pp.BackBufferHeight = 120;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.hDeviceWindow = window;
  if (!window || !d3d ||
      FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                               &g_Device))) {
    std::fprintf(stderr, "fuzz_loadscene: no headless device\n");
    std::abort();
  }
  CDeviceStateManager::GetInstance().SetDevice(g_Device);
  Storage::CMainStorage::GetInstance().AddStorage(&g_Pack, true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_Pack.Set(data, size);
  srand(1);
  FuzzApp app;
  app.m_pd3dDevice = g_Device;
  g_Device->GetDeviceCaps(&app.m_d3dCaps);
  app.m_d3dsdBackBuffer.Format = D3DFMT_X8R8G8B8;
  app.m_Tuning.LoadFromResource();
  // Light snowfall: the loading simulates its three layers 45 seconds ahead,
  // which with the shipped rates takes most of an input's time and reads
  // nothing from the pack.
  for (const char* layer : {"SFP1", "SFP2", "SFP3"}) {
    app.m_Tuning.GetValue(std::string(layer) + "ParticlesPerSecond") = 2.0f;
    app.m_Tuning.GetValue(std::string(layer) + "NoiseParticlesPerSecond") = 1.0f;
  }
  app.DefineSettings();
  app.m_Settings.Get("DisableSound") = SettingValue(1);
  app.m_Settings.Get("DisableMusic") = SettingValue(1);
  app.LoadScene();
  GetGlobalTimer()->SetTime(static_cast<float>(GetGlobalTimer()->GetTime()) + 0.04f);
  app.FrameMove();
  if (SUCCEEDED(g_Device->BeginScene())) {
    app.RenderScene();
    g_Device->EndScene();
  }
  app.DeleteSceneObjects();
  delete app.m_pMainScene;
  app.m_pMainScene = nullptr;
  app.ReleaseSounds();
  app.m_pd3dDevice = nullptr;
  g_TextureSizeModifier = nullptr;
  return 0;
}
