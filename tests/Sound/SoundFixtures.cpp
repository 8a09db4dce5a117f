/*
 * Builds the sound data for the tests and writes it to disk. Samples are interleaved 16-bit values
 * throughout. WriteOggTone chains Tone, EncodeOgg and WriteFile, and DecodeOgg reads such a file
 * back as the reference to compare playback with. MakeWave builds an uncompressed file in memory,
 * which the caller stores with WriteFile.
 */
#include "SoundFixtures.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace soundtest {

std::vector<int16_t> Tone(int frames, int channels, int rate, float hz, float amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    // The swell runs between 0.2 and 1.0, so the peak is amplitude * 32767. An amplitude above 1
    // would not fit into 16 bits.
    double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
    for (int c = 0; c < channels; ++c) {
      // Each channel has its own multiple of the frequency, so swapped channels would not match.
      double v = amplitude * swell * std::cos(2 * M_PI * hz * (c + 1) * t);
      out[size_t(i) * channels + c] = static_cast<int16_t>(std::lrint(v * 32767));
    }
  }
  return out;
}

// Sends the three header packets first, then blocks of up to 1024 frames, and finally an empty
// block that marks the end. 2000 frames go in as 1024, 976 and 0.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // The serial number only has to be unique within a file, and there is a single stream here.
  ogg_stream_init(&os, 1234);
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) put(og);
  size_t frames = samples.size() / channels;
  size_t pos = 0;
  bool eos = false;
  while (!eos) {
    size_t n = std::min<size_t>(1024, frames - pos);
    if (n == 0) {
      // Writing zero frames tells the encoder that the input is over, so it can mark the last
      // packet.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = samples[(pos + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      pos += n;
    }
    // One write may complete no block or several, so blocks, packets and pages are each drained in
    // a loop.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // Flushes pages that are not full yet. Setting eos afterwards ends the outer loop even if no
    // page carried the end mark.
    if (n == 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) {
        put(og);
        if (ogg_page_eos(&og)) eos = true;
      }
      eos = true;
    }
  }
  // The parts are cleared in reverse order of set-up; vorbis_info goes last because the encoder
  // state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<int16_t> DecodeOgg(const std::string& path) {
  std::vector<int16_t> out;
  OggVorbis_File vf;
  // A file that cannot be opened gives an empty vector.
  if (ov_fopen(path.c_str(), &vf) < 0) return out;
  char buf[4096];
  int section;
  long n;
  // ov_read returns bytes, hence n / 2 samples. It returns 0 at the end and a negative value on an
  // error; both stop the loop and keep what was decoded so far.
  while ((n = ov_read(&vf, buf, sizeof(buf), 0, 2, 1, &section)) > 0) {
    size_t at = out.size();
    out.resize(at + n / 2);
    std::memcpy(out.data() + at, buf, static_cast<size_t>(n));
  }
  ov_clear(&vf);
  return out;
}

std::vector<uint8_t> MakeWave(const std::vector<int16_t>& samples, int channels, int rate) {
  std::vector<uint8_t> w;
  // Shifting writes the low byte first, as RIFF demands, whatever the byte order of the machine.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  tag("RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 441 mono samples have 882 data bytes,
  // so 918 is written and the file is 926 bytes long.
  u32(4 + 8 + 16 + 8 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(uint16_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * 2));
  u16(uint16_t(channels * 2));
  u16(16);
  tag("data");
  u32(data);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(samples.data());
  w.insert(w.end(), p, p + data);
  return w;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Without its input file a test means nothing, so the whole run ends here.
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string WriteOggTone(const std::string& dir, const std::string& name, int frames, int channels, int rate,
                         float hz) {
  std::string path = dir + "/" + name;
  WriteFile(path, EncodeOgg(Tone(frames, channels, rate, hz), channels, rate));
  return path;
}

}  // namespace soundtest
