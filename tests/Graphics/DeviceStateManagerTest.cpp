/*
 * Tests the state cache, the save levels and the bookkeeping of CDeviceStateManager against a
 * working device. In the fixture a CountingDevice sits between manager and device, so a test can
 * tell a change that was forwarded from one the cache filtered out, while reads through h.device
 * show what really arrived. Counts run on until ResetCounts, which is called just before the step
 * to be measured. The later tests cover memory totals, device objects and resets, and the last one
 * the limits of the save stack. As the manager is a singleton, a test that gives it a wrapper
 * hands back the plain device at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CountingDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "GraphicsHarness.h"
#include "Utils/Log.h"
#include "d3d9/TestHooks.h"

using qmgfxtest::CountingDevice;
using qmgfxtest::Harness;

namespace {

class StateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.ok());
    sm.SetDevice(&counting);
    // Attaching the device may itself make calls, so counting starts only after it.
    counting.ResetCounts();
  }
  // The manager outlives the fixture and would otherwise keep a pointer to the destroyed wrapper.
  void TearDown() override { sm.SetDevice(h.device); }

  // Must stay declared before the wrapper, which is initialised from its device and destroyed
  // ahead of it.
  Harness h;
  CountingDevice counting{h.device};
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
};

// Gives the bit pattern of a float, the form in which float render states are stored.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

}  // namespace

TEST_F(StateCacheTest, RedundantChangeMakesNoCallAndRecordsNothing) {
  sm.SetRenderState(D3DRS_ZENABLE, 1);  // the fresh device's value
  // DISABLE is the starting value for stage 1; stage 0 starts with MODULATE.
  sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  EXPECT_EQ(counting.Count("SetRenderState"), 0);
  EXPECT_EQ(counting.Count("SetTextureStageState"), 0);
  EXPECT_EQ(counting.Count("SetSamplerState"), 0);
  sm.PushStates();
  sm.SetRenderState(D3DRS_ZENABLE, 1);
  sm.PopStates();
  EXPECT_EQ(counting.Count("SetRenderState"), 0);
}

TEST_F(StateCacheTest, LevelRestoresWhatWasPushedWithOneCallPerState) {
  sm.PushStates();
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // A second change of the same state in one level reaches the device too, but the level keeps
  // only the value from its start. The pop therefore goes straight from CW to CCW in one call.
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  sm.SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  EXPECT_EQ(counting.Count("SetRenderState"), 2);
  counting.ResetCounts();
  sm.PopStates();
  EXPECT_EQ(counting.Count("SetRenderState"), 1);
  EXPECT_EQ(counting.Count("SetTextureStageState"), 1);
  EXPECT_EQ(counting.Count("SetSamplerState"), 1);
  EXPECT_EQ(sm.GetRenderState(D3DRS_CULLMODE), (DWORD)D3DCULL_CCW);
  EXPECT_EQ(sm.GetTextureStageState(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(sm.GetSamplerState(2, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_POINT);
  // Reading the device directly proves that the restore was sent and not merely noted in the
  // cache.
  DWORD device = 0;
  h.device->GetRenderState(D3DRS_CULLMODE, &device);
  EXPECT_EQ(device, (DWORD)D3DCULL_CCW);
  h.device->GetSamplerState(2, D3DSAMP_MINFILTER, &device);
  EXPECT_EQ(device, (DWORD)D3DTEXF_POINT);
}

TEST_F(StateCacheTest, NestedLevelsRestoreStepByStepAndBaseChangesStay) {
  sm.SetRenderState(D3DRS_ALPHAREF, 10);  // base level: never undone
  sm.PushStates();
  sm.SetRenderState(D3DRS_ALPHAREF, 20);
  sm.SetRenderState(D3DRS_FOGENABLE, TRUE);
  sm.PushStates();
  sm.SetRenderState(D3DRS_ALPHAREF, 30);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_FOGENABLE, TRUE);  // back to the value of this level's start
  EXPECT_EQ(sm.GetStateLevel(), 2);
  counting.ResetCounts();
  // This level began with ALPHAREF 20 and FOGENABLE TRUE. Only ALPHAREF differs now, 30 against
  // 20, so a single call is enough.
  sm.PopStates();
  EXPECT_EQ(sm.GetRenderState(D3DRS_ALPHAREF), 20u);
  EXPECT_EQ(counting.Count("SetRenderState"), 1);  // FOGENABLE already right
  // The outer level began with 10 and fog off, so both states change here.
  sm.PopStates();
  EXPECT_EQ(sm.GetRenderState(D3DRS_ALPHAREF), 10u);
  EXPECT_EQ(sm.GetRenderState(D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(sm.GetStateLevel(), 0);
}

TEST_F(StateCacheTest, CacheMatchesTheFreshDeviceForEveryNamedState) {
  // The stand-in device must start with the values the cache assumes, or the
  // filter would skip needed changes.
  for (DWORD s = 0; s < 210; ++s) {
    // The debug token is write-only on the device; it reads back 0 until set.
    if (!*CDeviceStateManager::GetRenderStateName(s) || s == D3DRS_DEBUGMONITORTOKEN) continue;
    DWORD device = 0;
    h.device->GetRenderState((D3DRENDERSTATETYPE)s, &device);
    EXPECT_EQ(device, sm.GetRenderState((D3DRENDERSTATETYPE)s)) << CDeviceStateManager::GetRenderStateName(s);
  }
  // The type list leaves out 12 to 21 and 25, numbers that Direct3D 9 gives no stage state.
  for (DWORD stage = 0; stage < 8; ++stage)
    for (DWORD t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28}) {
      DWORD device = 0;
      h.device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)t, &device);
      EXPECT_EQ(device, sm.GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)t))
          << stage << " " << CDeviceStateManager::GetTextureStageTypeName(t);
    }
  for (DWORD s = 0; s < 8; ++s)
    for (DWORD t = 1; t <= 13; ++t) {
      DWORD device = 0;
      h.device->GetSamplerState(s, (D3DSAMPLERSTATETYPE)t, &device);
      EXPECT_EQ(device, sm.GetSamplerState(s, (D3DSAMPLERSTATETYPE)t)) << s << " " << t;
    }
  EXPECT_EQ(sm.GetRenderState(D3DRS_FOGEND), Bits(1.0f));
  EXPECT_EQ(sm.GetRenderState(D3DRS_POINTSIZE_MAX), Bits(64.0f));
  // The cache reports this start value although the device reads back 0, which is why the loop
  // above skips the token.
  EXPECT_EQ(sm.GetRenderState(D3DRS_DEBUGMONITORTOKEN), 0xBAADCAFEu);
}

TEST_F(StateCacheTest, SelfTestAgainstTheDeviceLogsNothing) {
  // A fixed seed makes any use of rand in the self test repeat from run to run.
  srand(7);
  sm.SetDevice(h.device);
  sm.TestStateCache();
  EXPECT_EQ(qmgfxtest::LogText().find("values not equal"), std::string::npos);
  EXPECT_EQ(sm.GetStateLevel(), 0);
}

TEST_F(StateCacheTest, TransformSlotsAndProjectionDepthBias) {
  D3DXMATRIX a, p, got;
  D3DXMatrixTranslation(&a, 1, 2, 3);
  sm.SetTransform((D3DTRANSFORMSTATETYPE)260, &a);  // unlisted: the shared slot
  // Comparing addresses, not contents, shows that both numbers lead to the same stored matrix,
  // while world and view have separate ones.
  EXPECT_EQ(sm.GetTransform((D3DTRANSFORMSTATETYPE)1), sm.GetTransform((D3DTRANSFORMSTATETYPE)260));
  EXPECT_NE(sm.GetTransform(D3DTS_WORLD), sm.GetTransform(D3DTS_VIEW));

  D3DXMatrixPerspectiveFovLH(&p, 1.0f, 1.5f, 1.0f, 100.0f);
  sm.SetProjectionDepthBias(0.5f);
  sm.SetTransform(D3DTS_PROJECTION, &p);
  h.device->GetTransform(D3DTS_PROJECTION, &got);
  D3DXMATRIX expected;
  // A bias of 0.5 has the effect of moving the near plane from 1.0 to 1.5. Only the device
  // receives that matrix; the cache goes on returning the one the caller passed, byte for byte.
  D3DXMatrixPerspectiveFovLH(&expected, 1.0f, 1.5f, 1.5f, 100.0f);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(((float*)&got)[i], ((float*)&expected)[i], 1e-4f) << i;
  EXPECT_EQ(std::memcmp(sm.GetTransform(D3DTS_PROJECTION), &p, sizeof(p)), 0);
  counting.ResetCounts();
  // Floats near 0.5 are about 6e-8 apart, so adding 1e-8 rounds back to 0.5 and nothing needs
  // sending.
  sm.SetProjectionDepthBias(0.5f + 1e-8f);
  EXPECT_EQ(counting.Count("SetTransform"), 0);
  // Removing the bias sends the projection again by itself, without another SetTransform from the
  // caller.
  sm.SetProjectionDepthBias(0.0f);
  h.device->GetTransform(D3DTS_PROJECTION, &got);
  EXPECT_EQ(std::memcmp(&got, &p, sizeof(p)), 0);
}

TEST_F(StateCacheTest, LightsAreCountedOnceAndClipPlaneSwitchesSpaceOnce) {
  EXPECT_EQ(sm.LightEnable(0, TRUE), S_OK);
  // The repeat still reports success, but it is neither forwarded nor counted as another light.
  EXPECT_EQ(sm.LightEnable(0, TRUE), S_OK);
  EXPECT_EQ(counting.Count("LightEnable"), 1);
  EXPECT_EQ(sm.GetEnabledLightCount(), 1);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = D3DXVECTOR3(0, 0, 1);
  light.Diffuse.r = 0.5f;
  ASSERT_EQ(sm.SetLight(1, &light), S_OK);
  D3DLIGHT9 out{};
  // The return value tells whether the light is enabled, not whether the output was filled, so a
  // caller must not treat E_FAIL as "no data".
  EXPECT_EQ(sm.GetLight(1, &out), E_FAIL);  // not enabled, still copied
  EXPECT_EQ(out.Diffuse.r, 0.5f);

  // With no clip plane enabled the answer is FALSE before the device is even asked for its shader.
  EXPECT_FALSE(sm.UpdateClipPlane());
  EXPECT_EQ(counting.Count("GetVertexShader"), 0);
  float plane[4] = {0, 1, 0, -1};
  sm.SetClipPlane(0, plane);
  // The value is a bit mask: bit 0 switches on plane 0, set above as y = 1.
  sm.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  EXPECT_FALSE(sm.UpdateClipPlane());  // fixed function: world plane
  const DWORD code[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000,
                        0x0000FFFF};  // vs_1_1: dcl_position v0; mov oPos, v0
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(h.device->CreateVertexShader(code, &vs), S_OK);
  // Set on the device behind the manager's back, so UpdateClipPlane has to query the device to
  // notice it.
  h.device->SetVertexShader(vs);
  // TRUE reports a switch of plane space. The second call finds the shader case already in force
  // and returns FALSE.
  EXPECT_TRUE(sm.UpdateClipPlane());
  EXPECT_FALSE(sm.UpdateClipPlane());
  h.device->SetVertexShader(nullptr);
  vs->Release();
}

TEST(DeviceSizes, TextureAndSurfaceSizesAsCounted) {
  Harness h;
  ASSERT_TRUE(h.ok());
  struct Case {
    D3DFORMAT format;
    UINT expected;
  } cases[] = {{D3DFMT_DXT1, 43688}, {D3DFMT_A8R8G8B8, 349524}, {D3DFMT_L8, 0}};
  for (const auto& c : cases) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(h.device->CreateTexture(256, 256, 0, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    EXPECT_EQ(GetTextureMemorySize(t), c.expected) << c.format;
    t->Release();
  }
  EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
  EXPECT_EQ(GetFormatBytesPerPixel(D3DFMT_G16R16F), 4u);
  // The byte and bit lookups do not cover the same formats: this one is 0 in bytes but 16 in bits,
  // so one cannot replace the other.
  EXPECT_EQ(GetFormatBytesPerPixel(D3DFMT_X1R5G5B5), 0u);
  EXPECT_EQ(GetFormatBitsPerPixel(D3DFMT_X1R5G5B5), 16u);
  EXPECT_EQ(GetIndexStride(D3DFMT_INDEX32), 4u);

  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The total may already hold other memory, so later checks use the difference from this reading.
  UINT before = sm.GetTotalMemory();
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(sm.CreateDeviceCubeTexture(16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), S_OK);
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(sm.CreateVertexBuffer(960, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), S_OK);
  // Six faces of 16x16 pixels at 4 bytes are 6144; with the 960 bytes of the vertex buffer the
  // total grows by 7104.
  EXPECT_EQ(sm.GetCreatedTextureMemory(), 6u * 16 * 16 * 4);
  EXPECT_EQ(sm.GetVertexBufferMemory(), 960u);
  EXPECT_EQ(sm.GetTotalMemory() - before, 6u * 16 * 16 * 4 + 960);
  // Takes a byte count, not a buffer, and lowers only the tally. The buffer itself still has to be
  // released below.
  sm.ReleaseVertexBufferBytes(960);
  EXPECT_EQ(sm.GetTotalMemory() - before, 6u * 16 * 16 * 4);
  vb->Release();
  cube->Release();
}

namespace {
// Notes its id on each device loss. Construction alone puts it on the manager's list, as the
// objects below are notified without an explicit registration. The log is borrowed and must
// outlive the object.
struct Recorder : CDeviceObject {
  explicit Recorder(std::vector<int>* l, int i) : log(l), id(i) {}
  void OnLostDevice() override { log->push_back(id); }
  std::vector<int>* log;
  int id;
};
}  // namespace

TEST(DeviceObjects, ListOrderRemovalAndReset) {
  Harness h;
  ASSERT_TRUE(h.ok());
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  std::vector<int> log;
  // Lives on the heap so that it can be destroyed halfway through the test.
  auto* first = new Recorder(&log, 1);
  Recorder second(&log, 2);
  sm.RegisterDeviceObject(first);  // registered twice: removed wholly
  delete first;
  // If one of the two entries had survived the delete, this call would reach a destroyed object.
  sm.InvalidateDeviceObjects();
  EXPECT_EQ(log, std::vector<int>{2});

  // A lost device: every object releases, then Reset brings back the
  // fresh state, which the cache takes again.
  log.clear();
  // The fresh value is 1, so 0 here makes it visible that the cache was refreshed by the reset.
  sm.SetRenderState(D3DRS_ZENABLE, FALSE);
  qmd3d::ForceDeviceLoss(h.device);
  EXPECT_EQ(h.device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Reset takes a non-const pointer and may write to the parameters, so it gets a copy.
  D3DPRESENT_PARAMETERS pp = h.pp;
  ASSERT_TRUE(sm.ResetDevice(&pp));
  EXPECT_EQ(log, std::vector<int>{2});
  EXPECT_EQ(sm.GetRenderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(h.device->TestCooperativeLevel(), D3D_OK);
}

TEST(DeviceObjects, FailedResetKeepsTheCacheAndLogs) {
  Harness h;
  ASSERT_TRUE(h.ok());
  // Lets every Reset fail as if the device were still lost.
  struct NoReset : CountingDevice {
    using CountingDevice::CountingDevice;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_DEVICELOST; }
  } device(h.device);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetDevice(&device);
  sm.SetRenderState(D3DRS_ZENABLE, FALSE);
  std::vector<int> log;
  Recorder object(&log, 5);
  D3DPRESENT_PARAMETERS pp = h.pp;
  // Objects are told to release before the outcome is known, so the log holds 5 although the reset
  // fails. The cache keeps the 0 set above instead of returning to the fresh 1.
  EXPECT_FALSE(sm.ResetDevice(&pp));
  EXPECT_EQ(log, std::vector<int>{5});
  EXPECT_EQ(sm.GetRenderState(D3DRS_ZENABLE), 0u);
  EXPECT_NE(qmgfxtest::LogText().find("FAILED to reset device: D3DERR_DEVICELOST\n"), std::string::npos);
  sm.SetDevice(h.device);
}

TEST_F(StateCacheTest, SaveStackRefusesAnEleventhPushAndAPopAtTheBase) {
  // The log is shared and may hold earlier text, so only what is added after this point is
  // searched.
  const std::string before = g_Log.GetText();
  const DWORD base = sm.GetRenderState(D3DRS_ALPHAREF);
  for (int i = 0; i < 10; ++i) {
    // Each push comes before the change, so level 1 saves the base value, level 2 saves 100 and
    // level 10 saves 108.
    sm.PushStates();
    sm.SetRenderState(D3DRS_ALPHAREF, 100 + i);
  }
  EXPECT_EQ(sm.GetStateLevel(), 10);
  sm.PushStates();  // refused: the level stays, the change below belongs to level 10
  EXPECT_EQ(sm.GetStateLevel(), 10);
  sm.SetRenderState(D3DRS_ALPHAREF, 7);
  for (int i = 9; i >= 0; --i) {
    sm.PopStates();
    // The first pop, with i = 9, drops the 7 and brings back 108; the next gives 107, and the last
    // one, with i = 0, the base value.
    EXPECT_EQ(sm.GetRenderState(D3DRS_ALPHAREF), i ? static_cast<DWORD>(100 + i - 1) : base) << i;
  }
  EXPECT_EQ(sm.GetStateLevel(), 0);
  counting.ResetCounts();
  sm.PopStates();  // refused: nothing saved
  EXPECT_EQ(sm.GetStateLevel(), 0);
  EXPECT_EQ(counting.Count("SetRenderState"), 0);
  const std::string log = g_Log.GetText().substr(before.size());
  EXPECT_NE(log.find("PushStates - all 10 save levels are in use"), std::string::npos) << log;
  EXPECT_NE(log.find("PopStates - no saved level to restore"), std::string::npos) << log;
  // The stack still works after both.
  sm.PushStates();
  sm.SetRenderState(D3DRS_ALPHAREF, 5);
  sm.PopStates();
  EXPECT_EQ(sm.GetRenderState(D3DRS_ALPHAREF), base);
}
