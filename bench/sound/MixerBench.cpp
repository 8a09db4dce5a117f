// CPU time of the sound path per second of audio: the mixer with 32 playing
// 3D buffers (moving while they play) plus one streaming ring, and the Ogg
// decoding that feeds the ring, of a tone and of a noise-like signal (which
// costs the decoder more).
// A result of 20 ms per iteration (one second of audio) is 2 % of one core.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "QmDSound.h"

namespace {

// The sound buffers, the length of one mixing iteration and the encoder share this rate, so a
// second is the same number of frames in both benchmarks.
constexpr int kRate = 44100;

// Creates a looping-ready buffer of 16-bit PCM and fills it with a sine. The size is given in
// frames, so one mono second takes 44100 * 2 = 88200 bytes and three stereo seconds take 529200.
// The caller owns the returned reference and must release it.
IDirectSoundBuffer* MakeBuffer(IDirectSound8* ds, WORD channels, DWORD frames, DWORD flags, float hz) {
  WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, kRate, DWORD(kRate * 2 * channels), WORD(2 * channels), 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = flags;
  d.dwBufferBytes = frames * f.nBlockAlign;
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  ds->CreateSoundBuffer(&d, &b, nullptr);
  void* p;
  DWORD n;
  // DSBLOCK_ENTIREBUFFER makes DirectSound ignore the byte count, hence the 0. A lock from offset
  // 0 over the whole buffer cannot wrap, so no second region is asked for.
  b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
  auto* s = static_cast<int16_t*>(p);
  for (DWORD i = 0; i < n / 2; ++i) s[i] = int16_t(3000 * std::sin(i * hz / kRate));
  b->Unlock(p, n, nullptr, 0);
  return b;
}

void BM_MixOneSecond32x3DPlusStream(benchmark::State& state) {
  // The loop below pulls the mix through QmDSoundRender, so manual output is chosen before the
  // device exists.
  QmDSoundSetManualOutput(true);
  IDirectSound8* ds = nullptr;
  DirectSoundCreate8(nullptr, &ds, nullptr);
  DSBUFFERDESC pd{};
  pd.dwSize = sizeof(pd);
  // DirectSound wants a primary buffer described without a size or a format, so both stay zero
  // here.
  pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  IDirectSoundBuffer* primary = nullptr;
  ds->CreateSoundBuffer(&pd, &primary, nullptr);
  std::vector<IDirectSoundBuffer*> buffers;
  for (int i = 0; i < 32; ++i) {
    // The sources are mono because DirectSound refuses 3D control on a stereo buffer.
    IDirectSoundBuffer* b = MakeBuffer(ds, 1, kRate, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY,
                                       200.0f + 37 * i);
    IDirectSound3DBuffer* b3 = nullptr;
    b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3));
    b3->SetPosition(float(i % 7) - 3, 0, float(i % 5) + 1, DS3D_IMMEDIATE);
    b3->Release();
    // Volume is in hundredths of a decibel: -600 is -6 dB, about half the amplitude.
    b->SetVolume(-600);
    // Eight of the 32 buffers, from i = 0 at 22050 Hz to i = 28 at 24850 Hz, play below the rate
    // of their data.
    if (i % 4 == 0) b->SetFrequency(22050 + 100 * i);  // some resampled
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  IDirectSoundBuffer* ring = MakeBuffer(ds, 2, 3 * kRate, DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, 440);
  ring->Play(0, 0, DSBPLAY_LOOPING);
  buffers.push_back(ring);
  std::vector<IDirectSound3DBuffer*> moving;
  // The ring sits at index 32 and was made without DSBCAPS_CTRL3D, so this loop must stop before
  // it. Fetching the interfaces here keeps QueryInterface out of the measured time.
  for (int i = 0; i < 32; ++i) {
    IDirectSound3DBuffer* b3 = nullptr;
    buffers[i]->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3));
    moving.push_back(b3);
  }
  std::vector<int16_t> out(2 * 1024);
  int step = 0;
  for (auto _ : state) {
    // The count is rounded up to whole passes: 43 * 1024 = 44032 is still short of 44100, so 44
    // passes render 45056 frames, about 1.02 seconds.
    for (int done = 0; done < kRate; done += 1024) {
      // Every source moves between mix passes, as scene sounds follow their objects.
      ++step;
      for (int i = 0; i < 32; ++i)
        moving[i]->SetPosition(3 * std::sin(0.01f * step + i), 0, 2 + std::cos(0.013f * step + i), DS3D_IMMEDIATE);
      QmDSoundRender(ds, out.data(), 1024);
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (auto* b3 : moving) b3->Release();
  for (auto* b : buffers) b->Release();
  primary->Release();
  ds->Release();
}
BENCHMARK(BM_MixOneSecond32x3DPlusStream)->Unit(benchmark::kMillisecond);

// One second of a 44100 Hz stereo Vorbis track, decoded in the 4096-byte
// calls the stream's reader makes.
std::vector<unsigned char> g_Ogg;

// Works as fread over g_Ogg, with src pointing at the read position. It returns bytes, which
// equals the item count for the item size of 1 that libvorbisfile uses, and 0 at the end of the
// data.
size_t MemRead(void* p, size_t s, size_t n, void* src) {
  auto* pos = static_cast<size_t*>(src);
  size_t left = g_Ogg.size() - *pos, take = std::min(left, s * n);
  std::memcpy(p, g_Ogg.data() + *pos, take);
  *pos += take;
  return take;
}
// SEEK_CUR moves nothing and reports the position, which suits the zero-offset probe libvorbisfile
// makes to learn whether a source can seek. Only a result of -1 would mean that it cannot.
int MemSeek(void* src, ogg_int64_t off, int whence) {
  auto* pos = static_cast<size_t*>(src);
  if (whence == SEEK_SET) *pos = std::min<size_t>(size_t(off), g_Ogg.size());
  else if (whence == SEEK_END) *pos = g_Ogg.size();
  return int(*pos);
}
long MemTell(void* src) { return long(*static_cast<size_t*>(src)); }

// One second of stereo Ogg: a tone, or a noise-like signal.
void Encode(bool noise) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, 2, kRate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet h, hc, hcode, op;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  // A Vorbis decoder needs the identification, comment and setup headers first, in this order. The
  // flush below then ends their page, so audio starts on a new one.
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  uint32_t seed = 12345;
  // The page points into memory of the ogg stream that later calls may reuse, so its header and
  // body are copied at once.
  auto put = [&] {
    g_Ogg.insert(g_Ogg.end(), og.header, og.header + og.header_len);
    g_Ogg.insert(g_Ogg.end(), og.body, og.body + og.body_len);
  };
  while (ogg_stream_flush(&os, &og)) put();
  // Blocks 0 to 43 carry 1024 frames each, 45056 in all; block 44 carries none and only ends the
  // stream.
  for (int block = 0; block <= kRate / 1024 + 1; ++block) {
    if (block == kRate / 1024 + 1) {
      // Zero samples tell the encoder that the input is over, which lets it give out its last
      // blocks and mark the final packet.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, 1024);
      for (int i = 0; i < 1024; ++i) {
        float t = float(block * 1024 + i) / kRate;
        if (noise) {
          // The fixed start seed gives the same noise in each run. The upper 24 bits become a
          // fraction from 0 to 1, which is shifted and scaled to about -0.15 to 0.15.
          seed = seed * 1664525u + 1013904223u;
          buf[0][i] = 0.3f * (float(seed >> 8) / float(1u << 24) - 0.5f);
          seed = seed * 1664525u + 1013904223u;
          buf[1][i] = 0.3f * (float(seed >> 8) / float(1u << 24) - 0.5f);
        } else {
          buf[0][i] = 0.4f * std::sin(2 * float(M_PI) * 220 * t) + 0.1f * std::sin(2 * float(M_PI) * 3100 * t);
          buf[1][i] = 0.4f * std::sin(2 * float(M_PI) * 330 * t);
        }
      }
      vorbis_analysis_wrote(&vd, 1024);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      // No packet is taken here because the bitrate manager hands the packets out in the loop
      // below.
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) put();
      }
    }
  }
  while (ogg_stream_flush(&os, &og)) put();
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
}

void BM_DecodeOneSecondOfOgg(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  // The benchmark library may call this function more than once, and Encode appends, so an old
  // stream must be dropped first.
  g_Ogg.clear();
  Encode(noise);
  state.SetLabel(noise ? "noise" : "tone");
  std::vector<char> buf(4096);
  for (auto _ : state) {
    // A fresh position makes each iteration decode from the first byte. Opening and ov_clear are
    // inside the loop, so header parsing and decoder setup count in the result.
    size_t pos = 0;
    OggVorbis_File vf;
    ov_callbacks cb{MemRead, MemSeek, nullptr, MemTell};
    ov_open_callbacks(&pos, &vf, nullptr, 0, cb);
    int section;
    // ov_read is asked for little-endian, 16-bit, signed samples and may return fewer than 4096
    // bytes. Zero is the end and a negative value an error; both stop the loop.
    long total = 0, n;
    while ((n = ov_read(&vf, buf.data(), 4096, 0, 2, 1, &section)) > 0) total += n;
    benchmark::DoNotOptimize(total);
    ov_clear(&vf);
  }
}
BENCHMARK(BM_DecodeOneSecondOfOgg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
