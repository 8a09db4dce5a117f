// The software mixer behind DirectSound, driven by hand: cursors, wrap-around,
// looping, volume, pan and 3D placement.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QmDSound.h"

namespace {

// Manual output is switched on before the device is created and off after its release. Sound is
// mixed only when a test calls Render, so cursors and samples can be compared exactly.
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    QmDSoundSetManualOutput(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_Ds, nullptr), DS_OK);
    ASSERT_EQ(m_Ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    if (m_Ds) m_Ds->Release();
    QmDSoundSetManualOutput(false);
  }
  // A mono 44100 Hz 16-bit buffer filled with `value`.
  IDirectSoundBuffer* Buffer(DWORD frames, DWORD flags, int16_t value, WORD channels = 1) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, 44100, 44100u * 2 * channels, WORD(2 * channels), 16, 0};
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = flags;
    // Callers count in frames, DirectSound in bytes: 100 mono frames make 200 bytes, 100 stereo
    // frames 400.
    d.dwBufferBytes = frames * f.nBlockAlign;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    // EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a
    // value.
    EXPECT_EQ(m_Ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    void* p1;
    DWORD b1;
    // With DSBLOCK_ENTIREBUFFER the size of 0 is ignored. Locking from offset 0 cannot wrap, so no
    // second region is asked for.
    EXPECT_EQ(b->Lock(0, 0, &p1, &b1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* s = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < b1 / 2; ++i) s[i] = value;
    b->Unlock(p1, b1, nullptr, 0);
    return b;
  }
  // The result is interleaved stereo even for a mono buffer: frame n is at out[2 * n] on the left
  // and out[2 * n + 1] on the right.
  std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    QmDSoundRender(m_Ds, out.data(), frames);
    return out;
  }
  IDirectSound8* m_Ds = nullptr;
};

// Channel 0 is left and 1 is right. The sum is divided by the number of frames, so a constant
// signal gives its own magnitude; the vector must not be empty.
double Rms(const std::vector<int16_t>& s, int channel) {
  double sum = 0;
  for (size_t i = channel; i < s.size(); i += 2) sum += double(s[i]) * s[i];
  return std::sqrt(sum / (s.size() / 2));
}

TEST_F(Mixer, LockAcrossTheEndGivesTwoRegions) {
  IDirectSoundBuffer* b = Buffer(100, DSBCAPS_CTRLVOLUME, 0);
  void *p1, *p2;
  DWORD b1, b2;
  // The buffer has 200 bytes. From 150, 50 bytes reach the end and the other 50 come from the
  // start, so p2 is the buffer's first byte and p1 lies 150 beyond it.
  ASSERT_EQ(b->Lock(150, 100, &p1, &b1, &p2, &b2, 0), DS_OK);
  EXPECT_EQ(b1, 50u);
  EXPECT_EQ(b2, 50u);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 150);
  EXPECT_EQ(b->Unlock(p1, b1, p2, b2), DS_OK);
  // Offset 200 is already one past the last byte, and a length of 201 is more than the buffer
  // holds.
  EXPECT_EQ(b->Lock(200, 10, &p1, &b1, &p2, &b2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 201, &p1, &b1, &p2, &b2, 0), DSERR_INVALIDPARAM);
  b->Release();
}

TEST_F(Mixer, CursorsFollowWhatWasMixedAndLoopingWraps) {
  IDirectSoundBuffer* b = Buffer(1000, DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, 1000);
  DWORD play, write;
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Render(300);
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 600u);
  // The write cursor runs 441 frames, or 10 ms at 44100 Hz, ahead of the play cursor: 600 + 882 =
  // 1482, taken modulo the 2000 bytes.
  EXPECT_EQ(write, (600u + 441 * 2) % 2000);
  Render(800);  // 1100 frames: wrapped once
  b->GetCurrentPosition(&play, &write);
  // 1100 frames are 2200 bytes, which is 200 after one wrap.
  EXPECT_EQ(play, 200u);
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  b->Release();
}

TEST_F(Mixer, OneShotEndsAndRewinds) {
  IDirectSoundBuffer* b = Buffer(100, DSBCAPS_CTRLVOLUME, 1234);
  b->Play(0, 0, 0);
  std::vector<int16_t> out = Render(150);
  EXPECT_EQ(out[2 * 99], 1234);
  EXPECT_EQ(out[2 * 99 + 1], 1234);
  // Frame 99 is the last of the buffer; the rest of the same render is silence.
  EXPECT_EQ(out[2 * 100], 0);
  // The values start non-zero so that the zeros below must come from the calls.
  DWORD status = 1, play = 7;
  b->GetStatus(&status);
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(play, 0u);
  b->Release();
}

TEST_F(Mixer, VolumeInHundredthsOfADecibelAndPan) {
  IDirectSoundBuffer* b = Buffer(4410, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 10000);
  b->Play(0, 0, DSBPLAY_LOOPING);
  struct Case {
    LONG volume, pan;
    int left, right;
  } cases[] = {
      {0, 0, 10000, 10000},
      {-600, 0, 5012, 5012},          // -6 dB
      {-2000, 0, 1000, 1000},         // -20 dB
      {0, 2000, 1000, 10000},         // right: left 20 dB down
      {0, -600, 10000, 5012},
      {-10000, 0, 0, 0},
  };
  // The gain is 10^(hundredths / 2000), so -600 gives 0.501 and 10000 becomes 5012. Pan only
  // lowers the opposite side. The buffer is constant, so each case can go on from wherever the
  // loop stands.
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    std::vector<int16_t> out = Render(16);
    EXPECT_NEAR(out[0], c.left, 1) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[1], c.right, 1) << c.volume << " " << c.pan;
  }
  // Zero is full volume; DirectSound can only attenuate.
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  // Without DSBCAPS_CTRLVOLUME at creation, the volume cannot be set later.
  IDirectSoundBuffer* plain = Buffer(10, 0, 0);
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  plain->Release();
  b->Release();
}

TEST_F(Mixer, FrequencyResamples) {
  IDirectSoundBuffer* b = Buffer(1000, DSBCAPS_CTRLFREQUENCY, 500);
  ASSERT_EQ(b->SetFrequency(22050), DS_OK);
  b->Play(0, 0, 0);
  Render(100);
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  // At half the output rate each output frame advances the source by half a frame.
  EXPECT_EQ(play, 100u);  // 50 frames of 2 bytes
  DWORD f = 0;
  b->GetFrequency(&f);
  EXPECT_EQ(f, 22050u);
  EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);
  b->Release();
}

TEST_F(Mixer, ThreeDSoundIsLouderNearAndOnItsSide) {
  DSBUFFERDESC pd{};
  pd.dwSize = sizeof(pd);
  pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(m_Ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
  IDirectSound3DListener* listener = nullptr;
  // The listener is reached through the primary buffer, which must have been created with
  // DSBCAPS_CTRL3D.
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);

  IDirectSoundBuffer* b = Buffer(4410, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 8000);
  IDirectSound3DBuffer* b3 = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);

  b3->SetPosition(2, 0, 0, DS3D_IMMEDIATE);  // near, to the right
  std::vector<int16_t> nearRight = Render(64);
  b3->SetPosition(20, 0, 0, DS3D_IMMEDIATE);  // far, to the right
  std::vector<int16_t> farRight = Render(64);
  b3->SetPosition(-2, 0, 0, DS3D_IMMEDIATE);  // near, to the left
  std::vector<int16_t> nearLeft = Render(64);
  // The gain falls with distance, 1/2 at 2 and 1/20 at 20, so the real ratio is near 10 and the
  // factor 3 leaves room.
  EXPECT_GT(Rms(nearRight, 1), 3 * Rms(farRight, 1));
  EXPECT_GT(Rms(nearRight, 1), 2 * Rms(nearRight, 0));
  EXPECT_GT(Rms(nearLeft, 0), 2 * Rms(nearLeft, 1));
  EXPECT_NEAR(Rms(nearRight, 1), 8000.0 / 2, 2);  // min distance 1: gain 1/2 at 2

  // Turning the listener round swaps the sides.
  listener->SetOrientation(0, 0, -1, 0, 1, 0, DS3D_IMMEDIATE);
  // The source is still at x = -2. With the front now -z, that side is the listener's right.
  std::vector<int16_t> turned = Render(64);
  EXPECT_GT(Rms(turned, 1), 2 * Rms(turned, 0));

  // Deferred settings wait for the commit.
  b3->SetPosition(2, 0, 0, DS3D_DEFERRED);
  listener->SetOrientation(0, 0, 1, 0, 1, 0, DS3D_DEFERRED);
  // Until the commit the source stays at x = -2 with the listener turned, which sounds on the
  // right. Had just one of the two deferred settings taken effect, the sound would be on the left.
  std::vector<int16_t> before = Render(64);
  EXPECT_GT(Rms(before, 1), 2 * Rms(before, 0));
  listener->CommitDeferredSettings();
  std::vector<int16_t> after = Render(64);
  EXPECT_GT(Rms(after, 1), 2 * Rms(after, 0));
  EXPECT_NEAR(Rms(after, 1), 4000, 2);

  b3->Release();
  b->Release();
  listener->Release();
  primary->Release();
}

TEST_F(Mixer, FormatsAndDescriptionsAreChecked) {
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof(d);
  d.dwBufferBytes = 400;
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  // One thing is wrong at a time and is put right before the next case, so each result has a
  // single cause.
  f.wFormatTag = 3;
  EXPECT_EQ(m_Ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
  f.wFormatTag = WAVE_FORMAT_PCM;
  // Two channels of 16 bits need a block of 4 bytes.
  f.nBlockAlign = 3;
  EXPECT_EQ(m_Ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
  f.nBlockAlign = 4;
  d.dwBufferBytes = DSBSIZE_MAX + 1;
  EXPECT_EQ(m_Ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
  d.lpwfxFormat = nullptr;
  d.dwBufferBytes = 400;
  EXPECT_EQ(m_Ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(b, nullptr);
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(m_Ds->GetCaps(&caps), DS_OK);
  EXPECT_TRUE(caps.dwFlags & DSCAPS_SECONDARY16BIT);
}

TEST_F(Mixer, TapSeesEveryMixedFrame) {
  IDirectSoundBuffer* b = Buffer(100, 0, 77);
  std::vector<int16_t> seen;
  QmDSoundSetTap(
      m_Ds,
      [](const int16_t* f, uint32_t n, void* ctx) {
        // The lambda captures nothing so that it converts to a plain function pointer; the vector
        // travels through ctx. n counts frames, hence 2 * n samples.
        auto* v = static_cast<std::vector<int16_t>*>(ctx);
        v->insert(v->end(), f, f + 2 * n);
      },
      &seen);
  b->Play(0, 0, 0);
  Render(40);
  Render(80);
  // The tap holds a pointer to the local vector, so it is removed before that vector goes away.
  QmDSoundSetTap(m_Ds, nullptr, nullptr);
  // 40 + 80 frames of two samples make 240. The 20 silent frames after the buffer's end are passed
  // on too.
  ASSERT_EQ(seen.size(), 240u);
  EXPECT_EQ(seen[2 * 99], 77);
  EXPECT_EQ(seen[2 * 100], 0);
  b->Release();
}

TEST_F(Mixer, PositionNotificationsSignalTheirEvents) {
  IDirectSoundBuffer* b = Buffer(1000, DSBCAPS_CTRLPOSITIONNOTIFY, 1);
  IDirectSoundNotify* n = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), DS_OK);
  // These are auto-reset events: a successful wait clears the signal, so each later wait reports
  // only what happened since.
  HANDLE half = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY pos[] = {{1000, half}, {0, start}, {DSBPN_OFFSETSTOP, stop}};
  ASSERT_EQ(n->SetNotificationPositions(3, pos), DS_OK);
  DSBPOSITIONNOTIFY bad = {2000, half};
  // Offset 2000 is the first one outside the buffer. The refused call leaves the earlier three
  // positions in force, as the waits below show.
  EXPECT_EQ(n->SetNotificationPositions(1, &bad), DSERR_INVALIDPARAM);
  b->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(n->SetNotificationPositions(3, pos), DSERR_INVALIDCALL);  // not while playing
  Render(400);  // bytes 0..800: the start offset only
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(half, 0), DWORD(WAIT_TIMEOUT));
  Render(200);  // bytes 800..1200
  EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(start, 0), DWORD(WAIT_TIMEOUT));
  Render(500);  // past the end and round to byte 200
  // 1200 + 1000 bytes is 2200, so the cursor passes offset 0 and stops at 200, short of the half
  // mark.
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(stop, 0), DWORD(WAIT_TIMEOUT));
  b->Stop();
  // DSBPN_OFFSETSTOP fires on Stop; the loop's wrap above did not signal it.
  EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
  n->Release();
  b->Release();
  CloseHandle(half);
  CloseHandle(start);
  CloseHandle(stop);
}

}  // namespace
