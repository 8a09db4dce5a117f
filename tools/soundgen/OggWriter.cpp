/*
 * Turns float buffers into an Ogg Vorbis stream in memory, and turns such a stream back into
 * 16-bit samples. The encoder takes the samples in small blocks; the packets it yields go into the
 * Ogg stream, whose finished pages are appended to the output. For decoding, vorbisfile reads the
 * byte vector through callbacks that share one read position. An encoder that refuses the settings
 * and a stream that does not decode both end in an exception.
 */
#include "OggWriter.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace soundgen {

namespace {

void Append(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// The position stays between 0 and the vector's size: SeekMem refuses other targets without
// moving, and ReadMem advances only by what it copied. ReadMem's unsigned subtraction relies on
// this.
struct MemorySource {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
};

size_t ReadMem(void* ptr, size_t size, size_t count, void* src) {
  auto* m = static_cast<MemorySource*>(src);
  size_t n = std::min(size * count, m->bytes->size() - m->pos);
  std::memcpy(ptr, m->bytes->data() + m->pos, n);
  m->pos += n;
  return size ? n / size : 0;
}

int SeekMem(void* src, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemorySource*>(src);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                          : static_cast<ogg_int64_t>(m->bytes->size());
  ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(m->bytes->size())) return -1;
  m->pos = static_cast<size_t>(to);
  return 0;
}

long TellMem(void* src) { return static_cast<long>(static_cast<MemorySource*>(src)->pos); }

}  // namespace

std::vector<uint8_t> EncodeVorbis(const std::vector<const Mono*>& channels, float quality, int serial,
                                  const std::string& title) {
  const int ch = static_cast<int>(channels.size());
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, ch, kRate, quality) != 0) {
    vorbis_info_clear(&vi);
    throw std::runtime_error("the Vorbis encoder refused " + title);
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
  vorbis_comment_add_tag(&vc, "ENCODER", "soundgen");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  std::vector<uint8_t> out;
  ogg_packet header, comments, codebooks;
  // Vorbis wants its three header packets first and in this order. The flush loop then closes
  // their last page, so the audio starts on a fresh one.
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) Append(out, page);

  const size_t frames = channels[0]->size();
  const size_t block = 1024;
  // The encoder may want more input before it yields a block, so a call can append nothing. Pages
  // are taken only once they are full enough.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) Append(out, page);
      }
    }
  };
  for (size_t at = 0; at < frames; at += block) {
    size_t n = std::min(block, frames - at);
    float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (int c = 0; c < ch; ++c) std::memcpy(buf[c], channels[c]->data() + at, n * sizeof(float));
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
  }
  // A count of zero marks the end of the input and releases the blocks still held back. The flush
  // after the drain writes the last page even if it is partly full.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page) != 0) Append(out, page);

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

DecodedSound DecodeVorbis(const std::vector<uint8_t>& bytes) {
  MemorySource src{&bytes};
  ov_callbacks cb{ReadMem, SeekMem, nullptr, TellMem};
  OggVorbis_File vf;
  if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) < 0) throw std::runtime_error("the written stream does not decode");
  DecodedSound d;
  vorbis_info* info = ov_info(&vf, -1);
  d.channels = info->channels;
  d.rate = info->rate;
  char pcm[8192];
  int section = 0;
  int64_t samples = 0;
  while (true) {
    long n = ov_read(&vf, pcm, sizeof pcm, 0, 2, 1, &section);
    if (n == 0) break;
    if (n < 0) {
      ov_clear(&vf);
      throw std::runtime_error("the written stream has a damaged packet");
    }
    for (long i = 0; i + 1 < n; i += 2) {
      // The low byte comes first, as asked of ov_read: bytes 0x00 0x80 make 0x8000, which the cast
      // turns into -32768. Held as an int, it can be negated to 32768 for the peak.
      int v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8));
      d.peak = std::max(d.peak, v < 0 ? -v : v);
      d.samples.push_back(static_cast<int16_t>(v));
    }
    samples += n / 2;
  }
  d.frames = samples / std::max(1, d.channels);
  ov_clear(&vf);
  return d;
}

}  // namespace soundgen
