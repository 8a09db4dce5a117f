/*
 * Checks how managed vertex and index buffers share device buffers: joining, partial upload,
 * compaction, growth, device loss and failed creation. A managed buffer keeps its own bytes, which
 * tests change through GetData(true) and which reach the device when GetBuffer is called. GetInfo
 * returns the shared pool, whose counters and byte ranges show what an upload did. The managers
 * and the state manager are singletons, so each test must leave no manager behind and must put
 * back the real device if it replaced it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "CountingDevice.h"
#include "Graphics/BufferManager.h"
#include "GraphicsHarness.h"
#include "d3d9/TestHooks.h"

using qmgfxtest::Harness;

namespace {

const DWORD kFvf24 = D3DFVF_XYZ | D3DFVF_NORMAL;  // 24-byte vertices

class BufferManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.ok()); }
  // Runs before the harness member is destroyed, so the managers let go of their buffers while the
  // device still exists. The next test then starts with empty pools.
  void TearDown() override {
    VertexBufferManager::DeleteInstance();
    IndexBufferManager::DeleteInstance();
  }

  // With separate false the buffer may join an existing pool of the same kind; a different usage
  // leads to a different pool.
  std::shared_ptr<ManagedVertexBuffer> Vertices(UINT size, bool separate = false, DWORD usage = 0) {
    std::shared_ptr<ManagedVertexBuffer> b;
    VertexBufferManager::GetInstance().CreateManagedBuffer(b, size, kFvf24, usage, D3DPOOL_MANAGED, separate, "Test");
    return b;
  }
  // Passing true marks the bytes as changed, which is what makes the next GetBuffer upload them.
  static void Fill(ManagedVertexBuffer& b, uint8_t value) { std::memset(b.GetData(true), value, b.GetSize()); }

  // The bytes of the shared device buffer.
  static std::vector<uint8_t> DeviceBytes(IDirect3DVertexBuffer9* vb, UINT offset, UINT size) {
    // If the lock fails the bytes stay zero. The tests fill with nonzero values, so a failed lock
    // shows up as a mismatch.
    std::vector<uint8_t> out(size);
    void* p = nullptr;
    if (SUCCEEDED(vb->Lock(offset, size, &p, D3DLOCK_READONLY))) {
      std::memcpy(out.data(), p, size);
      vb->Unlock();
    }
    return out;
  }

  Harness h;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
};

}  // namespace

TEST_F(BufferManagerTest, SecondBufferJoinsAndUploadsOnlyItsRange) {
  UINT base = sm.GetVertexBufferMemory();
  auto a = Vertices(96);
  Fill(*a, 0xA1);
  // The first request creates the device buffer; everything up to here lives in system memory.
  IDirect3DVertexBuffer9* vb = a->GetBuffer();
  ASSERT_NE(vb, nullptr);
  auto info = a->GetInfo();
  EXPECT_EQ(info->allocatedBytes, 120000u);  // 5000 vertices of 24 bytes
  EXPECT_EQ(sm.GetVertexBufferMemory() - base, 120000u);

  auto b = Vertices(96);
  Fill(*b, 0xB2);
  EXPECT_EQ(b->GetInfo(), info);
  EXPECT_EQ(b->GetOffset(), 96u);
  EXPECT_EQ(b->GetBuffer(), vb);  // not recreated
  // The range is half open: b occupies bytes 96 to 191, and a's bytes are not sent again.
  EXPECT_EQ(info->lastUploadStart, 96u);
  EXPECT_EQ(info->lastUploadEnd, 192u);
  EXPECT_EQ(DeviceBytes(vb, 0, 96), std::vector<uint8_t>(96, 0xA1));
  EXPECT_EQ(DeviceBytes(vb, 96, 96), std::vector<uint8_t>(96, 0xB2));

  // A frame that changes nothing uploads nothing.
  UINT uploads = info->uploadCount;
  a->GetBuffer(), b->GetOffset();
  EXPECT_EQ(info->uploadCount, uploads);
}

// The entries lie at 0 to 48, 48 to 120 and 120 to 144. Only the middle range may be rewritten
// after b changes.
TEST_F(BufferManagerTest, ChangedMiddleEntryRewritesOnlyItsBytes) {
  auto a = Vertices(48), b = Vertices(72), c = Vertices(24);
  Fill(*a, 1), Fill(*b, 2), Fill(*c, 3);
  // Asking for one buffer uploads every changed entry of its pool, so this single call sends all
  // three.
  c->GetBuffer();
  auto info = a->GetInfo();
  Fill(*b, 9);
  IDirect3DVertexBuffer9* vb = b->GetBuffer();
  EXPECT_EQ(info->lastUploadStart, 48u);
  EXPECT_EQ(info->lastUploadEnd, 120u);
  EXPECT_EQ(DeviceBytes(vb, 48, 72), std::vector<uint8_t>(72, 9));
  EXPECT_EQ(DeviceBytes(vb, 120, 24), std::vector<uint8_t>(24, 3));
}

TEST_F(BufferManagerTest, DeadEntryIsCompactedAndSurvivorsMoveDown) {
  auto a = Vertices(48), b = Vertices(72), c = Vertices(24);
  Fill(*a, 1), Fill(*b, 2), Fill(*c, 3);
  c->GetBuffer();
  auto info = b->GetInfo();
  UINT allocated = info->allocatedBytes;
  // Dropping the last reference leaves a hole of 48 bytes at the front. The next update closes it:
  // b moves from 48 to 0 and c from 120 to 72.
  a.reset();
  Fill(*c, 7);
  IDirect3DVertexBuffer9* vb = c->GetBuffer();
  EXPECT_EQ(b->GetOffset(), 0u);
  EXPECT_EQ(c->GetOffset(), 72u);
  // The survivors need 72 + 24 bytes. Both ranges are checked below, as b moved without being
  // changed and must still be uploaded again.
  EXPECT_EQ(info->requiredBytes, 96u);
  EXPECT_EQ(info->entries.size(), 2u);
  EXPECT_EQ(info->allocatedBytes, allocated);  // a pool never shrinks
  EXPECT_EQ(DeviceBytes(vb, 0, 72), std::vector<uint8_t>(72, 2));
  EXPECT_EQ(DeviceBytes(vb, 72, 24), std::vector<uint8_t>(24, 7));
}

TEST_F(BufferManagerTest, GrowthStepsAndJoinLimits) {
  struct Case {
    UINT bytes;
    UINT allocated;
  } cases[] = {{24, 120000}, {240000, 360000}, {239976, 240000}};
  for (const auto& c : cases) {
    auto b = Vertices(c.bytes, true);
    EXPECT_EQ(b->GetOffset(), 0u);
    EXPECT_EQ(b->GetInfo()->allocatedBytes, c.allocated) << c.bytes;
  }

  IndexBufferManager& im = IndexBufferManager::GetInstance();
  std::shared_ptr<ManagedIndexBuffer> i16, i32, full, more;
  // Index pools grow in steps of 40000: 80000 bytes at 2 bytes an index, 160000 at 4.
  im.CreateManagedBuffer(i16, 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, true, "Test");
  im.CreateManagedBuffer(i32, 4, D3DFMT_INDEX32, 0, D3DPOOL_MANAGED, true, "Test");
  EXPECT_EQ(i16->GetBuffer() != nullptr, true);
  EXPECT_EQ(i16->GetInfo()->allocatedBytes, 80000u);
  i32->GetBuffer();
  EXPECT_EQ(i32->GetInfo()->allocatedBytes, 160000u);
  // Joining stops at one million indices per shared buffer.
  im.CreateManagedBuffer(full, 2 * 999999, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "Test");
  // A buffer made as separate starts its own pool, yet later ones may still join it. Here 1 +
  // 999999 reaches the limit exactly and is accepted; one index more opens a new pool.
  EXPECT_EQ(full->GetInfo(), i16->GetInfo());
  im.CreateManagedBuffer(more, 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "Test");
  EXPECT_NE(more->GetInfo(), i16->GetInfo());
  EXPECT_EQ(full->GetStartIndex(), 1u);
  EXPECT_EQ(i16->GetStartIndex(), 0u);
}

TEST_F(BufferManagerTest, DeviceLossReleasesAndFirstDrawRebuildsOnlyItsInfo) {
  UINT base = sm.GetVertexBufferMemory();
  // The dynamic usage keeps the second buffer out of the first one's pool, so two device buffers
  // of 120000 bytes exist.
  auto a = Vertices(96), dyn = Vertices(48, false, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  Fill(*a, 5), Fill(*dyn, 6);
  a->GetBuffer(), dyn->GetBuffer();
  UINT both = sm.GetVertexBufferMemory();
  EXPECT_EQ(both - base, 240000u);

  qmd3d::ForceDeviceLoss(h.device);
  // Works on a copy, because a reset may write to the parameters it is given.
  D3DPRESENT_PARAMETERS pp = h.pp;
  ASSERT_TRUE(sm.ResetDevice(&pp));
  // The reset must have released both device buffers and taken their bytes off the total.
  EXPECT_EQ(sm.GetVertexBufferMemory(), base);
  EXPECT_FALSE(a->IsUploaded());

  IDirect3DVertexBuffer9* vb = a->GetBuffer();
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(DeviceBytes(vb, 0, 96), std::vector<uint8_t>(96, 5));  // the data came back
  EXPECT_EQ(sm.GetVertexBufferMemory() - base, 120000u);
  // Rebuilding is lazy for each pool: asking for a has not touched the dynamic one.
  EXPECT_EQ(dyn->GetInfo()->deviceBuffer, nullptr);
  EXPECT_NE(dyn->GetBuffer(), nullptr);
  EXPECT_EQ(sm.GetVertexBufferMemory(), both);
}

// The shared pointer keeps the managed buffer and its bytes alive after the manager has gone, but
// not the device buffer.
TEST_F(BufferManagerTest, BuffersOutlivingTheirManagerGiveNoDeviceBuffer) {
  auto a = Vertices(96);
  ASSERT_NE(a->GetBuffer(), nullptr);
  VertexBufferManager::DeleteInstance();
  EXPECT_EQ(a->GetBuffer(), nullptr);  // the released buffer is never handed out
  EXPECT_NE(a->GetData(false), nullptr);
}

TEST_F(BufferManagerTest, NoStreamOffsetsMeansNoSharing) {
  // A device whose caps lack stream offsets.
  struct NoOffsets : qmgfxtest::CountingDevice {
    using CountingDevice::CountingDevice;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override {
      HRESULT hr = m_p->GetDeviceCaps(caps);
      // Starts from the real caps and removes a single bit, so everything else stays as the device
      // reports it.
      caps->DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
      return hr;
    }
  } device(h.device);
  // Set before the first buffer is requested, so the manager created by that request sees these
  // caps.
  sm.SetDevice(&device);
  auto a = Vertices(24), b = Vertices(24);
  EXPECT_TRUE(b->IsSeparate());
  EXPECT_NE(a->GetInfo(), b->GetInfo());
  EXPECT_EQ(b->GetOffset(), 0u);
  // The manager goes first, then the real device comes back. The wrapper is a local and must not
  // stay bound once the test returns.
  VertexBufferManager::DeleteInstance();
  sm.SetDevice(h.device);
}

TEST_F(BufferManagerTest, FailedCreationLogsEveryTimeAndGivesNoBuffer) {
  struct Failing : qmgfxtest::CountingDevice {
    using CountingDevice::CountingDevice;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**,
                                                 HANDLE*) override {
      // Fails without forwarding, so no device buffer is made and the out pointer is left
      // untouched.
      return D3DERR_OUTOFVIDEOMEMORY;
    }
  } device(h.device);
  sm.SetDevice(&device);
  UINT base = sm.GetVertexBufferMemory();
  // Remembers the end of the log, so lines written by earlier tests cannot satisfy the search.
  size_t logStart = qmgfxtest::LogText().size();
  auto a = Vertices(24);
  EXPECT_EQ(a->GetBuffer(), nullptr);
  EXPECT_EQ(a->GetBuffer(), nullptr);
  std::string log = qmgfxtest::LogText().substr(logStart);
  const std::string line =
      "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::"
      "TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  // The second search starts one past the first hit. Two requests must give two lines, so a
  // failure is neither remembered nor silenced.
  EXPECT_NE(log.find(line, first + 1), std::string::npos);
  // A failed creation must not be added to the memory total.
  EXPECT_EQ(sm.GetVertexBufferMemory(), base);
  a.reset();
  VertexBufferManager::DeleteInstance();
  sm.SetDevice(h.device);
}
