/*
 * Reads sounds as PCM or raw wave data from an executable resource or a file, behind one set of
 * calls for both formats. Open looks for a resource first and falls back to the name as a file
 * path; it also fills in the format. Read then delivers consecutive bytes and reports how many,
 * with 0 and success meaning the end. The wave reader walks RIFF chunks through the multimedia I/O
 * calls, while the Ogg reader decodes with vorbisfile, which reaches resource data through the Mem
 * callbacks.
 */
#include "Sound/SoundRead.h"

#include <algorithm>
#include <string>

#include "Utils/Log.h"

// A nonzero id wins over the name; with id 0 the name is looked up as a resource name. True means
// the resource exists, yet handle and data can still be null if loading failed.
bool FindSoundResource(unsigned resourceId, const char* name, HGLOBAL* handle, const BYTE** data, DWORD* size) {
  *handle = nullptr;
  *data = nullptr;
  *size = 0;
  LPCSTR id = resourceId ? MAKEINTRESOURCEA(resourceId) : name;
  if (!id) return false;
  HRSRC res = FindResourceA(nullptr, id, RT_RCDATA);
  if (!res) return false;
  *handle = LoadResource(nullptr, res);
  if (*handle) {
    *data = static_cast<const BYTE*>(LockResource(*handle));
    *size = SizeofResource(nullptr, res);
  }
  return true;
}

namespace {

std::string FilePath(const char* name) {
  std::string path(name ? name : "");
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Checks the RIFF/WAVE header and reads the format chunk into a block from calloc that the caller
// must release with std::free. On failure no block is left behind. The RIFF chunk information is
// returned because Reset needs it to find the data.
HRESULT ReadMMIO(HMMIO h, MMCKINFO* riff, WAVEFORMATEX** format, unsigned* formatBytes) {
  MMRESULT mr = mmioDescend(h, riff, nullptr, 0);
  if (mr != 0) {
    LogPrintf(g_Log, "  ReadMMIO error: mmioDescend returned %x\n", mr);
    return E_FAIL;
  }
  if (riff->ckid != FOURCC_RIFF || riff->fccType != mmioFOURCC('W', 'A', 'V', 'E')) {
    LogPrintf(g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
    return E_FAIL;
  }
  MMCKINFO ck{};
  ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
  mr = mmioDescend(h, &ck, riff, MMIO_FINDCHUNK);
  if (mr != 0) {
    LogPrintf(g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", mr);
    return E_FAIL;
  }
  // PCMWAVEFORMAT is the smallest valid format chunk, and the read below takes that many bytes.
  if (ck.cksize < sizeof(PCMWAVEFORMAT)) {
    LogPrintf(g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
    return E_FAIL;
  }
  PCMWAVEFORMAT pcm;
  if (mmioRead(h, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != sizeof(pcm)) {
    LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
    return E_FAIL;
  }
  // Plain PCM may lack the extra-size field, so it is set to 0. Other formats store it next,
  // followed by that many bytes: 32 extra bytes after the 18 of WAVEFORMATEX make a block of 50.
  if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM) {
    *formatBytes = sizeof(WAVEFORMATEX);
    *format = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX)));
    if (!*format) return E_OUTOFMEMORY;
    std::memcpy(*format, &pcm, sizeof(pcm));
    (*format)->cbSize = 0;
  } else {
    WORD extra = 0;
    if (mmioRead(h, reinterpret_cast<HPSTR>(&extra), sizeof(extra)) != sizeof(extra)) {
      LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
      return E_FAIL;
    }
    *formatBytes = sizeof(WAVEFORMATEX) + extra;
    *format = static_cast<WAVEFORMATEX*>(std::calloc(1, *formatBytes));
    if (!*format) return E_OUTOFMEMORY;
    std::memcpy(*format, &pcm, sizeof(pcm));
    (*format)->cbSize = extra;
    if (mmioRead(h, reinterpret_cast<HPSTR>(*format) + sizeof(WAVEFORMATEX), extra) != extra) {
      LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
      std::free(*format);
      *format = nullptr;
      return E_FAIL;
    }
  }
  mr = mmioAscend(h, &ck, 0);
  if (mr != 0) {
    LogPrintf(g_Log, "  ReadMMIO error: mmioAscend returned %x\n", mr);
    std::free(*format);
    *format = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

// ---- Wave -------------------------------------------------------------------

CWaveSoundRead::~CWaveSoundRead() {
  Close();
  std::free(m_pwfx);
}

HRESULT CWaveSoundRead::Open(unsigned resourceId, const char* name) {
  // The format block is freed here because Close keeps it, so GetFormat still works on a closed
  // reader.
  std::free(m_pwfx);
  m_pwfx = nullptr;
  Close();
  HGLOBAL res;
  const BYTE* data;
  DWORD size;
  HMMIO h = nullptr;
  // A resource is read in place through a memory handle, without copying it.
  if (FindSoundResource(resourceId, name, &res, &data, &size)) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<BYTE*>(data));
    info.cchBuffer = static_cast<LONG>(size);
    h = mmioOpenA(nullptr, &info, MMIO_READWRITE);
    m_SourceSize = static_cast<LONG>(size);
  } else if (name) {
    std::string path = FilePath(name);
    h = mmioOpenA(path.data(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    if (h) {
      // Seeking to the end yields the file length, which Reset uses as a limit; the position must
      // return to 0 before the header is parsed.
      m_SourceSize = mmioSeek(h, 0, SEEK_END);
      mmioSeek(h, 0, SEEK_SET);
    }
  }
  if (!h) {
    LogPrintf(g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
    return E_FAIL;
  }
  HRESULT hr = ReadMMIO(h, &m_ckInRiff, &m_pwfx, &m_FormatBytes);
  if (FAILED(hr)) {
    // The handle is not yet in m_hmmioIn at this point, so Close would not reach it.
    mmioClose(h, 0);
    return hr;
  }
  m_hmmioIn = h;
  return Reset();
}

// Goes back to the start of the samples, and Open uses it for the first positioning too.
// Afterwards m_ckIn.cksize holds the number of bytes still to be read.
HRESULT CWaveSoundRead::Reset() {
  if (!m_hmmioIn) return E_FAIL;
  // The RIFF data offset points at the form type, so its four bytes are skipped: for a header at
  // the start of the file, 8 + 4 = 12 is the first inner chunk.
  if (mmioSeek(m_hmmioIn, static_cast<LONG>(m_ckInRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) {
    LogPrintf(g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
    return E_FAIL;
  }
  m_ckIn = {};
  m_ckIn.ckid = mmioFOURCC('d', 'a', 't', 'a');
  MMRESULT mr = mmioDescend(m_hmmioIn, &m_ckIn, &m_ckInRiff, MMIO_FINDCHUNK);
  if (mr != 0) {
    LogPrintf(g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", mr);
    return E_FAIL;
  }
  // A data chunk that claims more than the source holds is read as far as
  // the source goes.
  if (m_SourceSize >= 0) {
    // With a source of 1000 bytes and data starting at 44, a claimed size of 2000 is cut to 956.
    // 64-bit arithmetic keeps the difference signed.
    int64_t avail = int64_t(m_SourceSize) - m_ckIn.dwDataOffset;
    if (avail < 0) avail = 0;
    if (int64_t(m_ckIn.cksize) > avail) m_ckIn.cksize = static_cast<DWORD>(avail);
  }
  return S_OK;
}

// Copies straight out of the I/O buffer in runs and refills it as needed. At the end of the data n
// is 0 and the call succeeds with no bytes.
HRESULT CWaveSoundRead::Read(unsigned size, BYTE* buffer, unsigned* bytesRead) {
  *bytesRead = 0;
  if (!m_hmmioIn) return E_FAIL;
  MMIOINFO info;
  MMRESULT mr = mmioGetInfo(m_hmmioIn, &info, 0);
  if (mr != 0) {
    LogPrintf(g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", mr);
    return E_FAIL;
  }
  unsigned n = std::min<unsigned>(size, m_ckIn.cksize);
  // Counted down before copying, so a read that fails has still used up its share.
  m_ckIn.cksize -= n;
  for (unsigned i = 0; i < n; ++i) {
    if (info.pchNext == info.pchEndRead) {
      mr = mmioAdvance(m_hmmioIn, &info, MMIO_READ);
      if (mr != 0) {
        LogPrintf(g_Log, "  WaveReadFile error: mmioAdvance returned %x\n", mr);
        return E_FAIL;
      }
      // A refill that brings nothing means the source ended inside the chunk.
      if (info.pchNext == info.pchEndRead) {
        LogPrintf(g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        return E_FAIL;
      }
    }
    unsigned run = std::min<unsigned>(n - i, static_cast<unsigned>(info.pchEndRead - info.pchNext));
    std::memcpy(buffer + i, info.pchNext, run);
    info.pchNext += run;
    // The loop header adds the last 1: a run of 4000 from i = 0 leaves 3999 here and continues at
    // 4000.
    i += run - 1;
  }
  // info is a local copy, so the advanced position must be handed back or the next read would
  // repeat the same bytes.
  mr = mmioSetInfo(m_hmmioIn, &info, 0);
  if (mr != 0) {
    LogPrintf(g_Log, "  WaveReadFile error: mmioSetInfo returned %x\n", mr);
    return E_FAIL;
  }
  *bytesRead = n;
  return S_OK;
}

HRESULT CWaveSoundRead::Close() {
  if (m_hmmioIn) mmioClose(m_hmmioIn, 0);
  m_hmmioIn = nullptr;
  return S_OK;
}

WAVEFORMATEX* CWaveSoundRead::GetFormat(WAVEFORMATEX* out) {
  // Extra bytes of a compressed format are not copied, as the caller's structure has no room for
  // them.
  if (m_pwfx) std::memcpy(out, m_pwfx, sizeof(WAVEFORMATEX));
  else std::memset(out, 0, sizeof(WAVEFORMATEX));
  return out;
}

// ---- Ogg --------------------------------------------------------------------

namespace {

// Relies on m_DataPos never exceeding m_DataSize. Vorbisfile asks with an item size of 1, so the
// byte count returned is also the item count; 0 tells it the data has ended.
size_t MemRead(void* ptr, size_t size, size_t count, void* source) {
  auto* r = static_cast<COggSoundRead*>(source);
  size_t left = r->m_DataSize - r->m_DataPos;
  size_t n = std::min(left, size * count);
  std::memcpy(ptr, r->m_pData + r->m_DataPos, n);
  r->m_DataPos += n;
  return n;
}

// Vorbisfile takes -1 as a sign that a source cannot seek, so returning the position marks this
// one as seekable.
int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<COggSoundRead*>(source);
  if (whence == SEEK_SET) {
    // Kept inside the data so that the bytes left never underflow.
    r->m_DataPos = offset < 0 ? 0 : std::min<size_t>(static_cast<size_t>(offset), r->m_DataSize);
  } else if (whence == SEEK_END) {
    r->m_DataPos = r->m_DataSize;
  }
  return static_cast<int>(r->m_DataPos);
}

// Nothing to close, since COggSoundRead::Close releases the resource.
int MemClose(void*) { return 0; }

// Vorbisfile seeks to the end and asks for the position to learn the stream length.
long MemTell(void* source) { return static_cast<long>(static_cast<COggSoundRead*>(source)->m_DataPos); }

}  // namespace

COggSoundRead::~COggSoundRead() { Close(); }

HRESULT COggSoundRead::Open(unsigned resourceId, const char* name) {
  Close();
  HGLOBAL res;
  const BYTE* data;
  DWORD size;
  if (FindSoundResource(resourceId, name, &res, &data, &size)) {
    if (!res || !data) {
      LogPrintf(g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
      return E_FAIL;
    }
    // These must be set before ov_open_callbacks, which already reads through them. The decoder
    // keeps this object's address, so the reader must stay in place while open.
    m_hResource = res;
    m_pData = data;
    m_DataSize = size;
    m_DataPos = 0;
    m_Callbacks = {MemRead, MemSeek, MemClose, MemTell};
    int rc = ov_open_callbacks(this, &m_vf, nullptr, 0, m_Callbacks);
    if (rc < 0) {
      LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", rc);
      FreeResource(m_hResource);
      // Cleared so that a later Close does not free the resource again.
      m_hResource = nullptr;
      m_pData = nullptr;
      return E_FAIL;
    }
  } else {
    if (!name || !*name || !(m_pFile = std::fopen(FilePath(name).c_str(), "rb"))) {
      LogPrintf(g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
      return E_FAIL;
    }
    int rc = ov_open(m_pFile, &m_vf, nullptr, 0);
    if (rc < 0) {
      // On failure the decoder leaves the file to us.
      std::fclose(m_pFile);
      m_pFile = nullptr;
      LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", rc);
      return E_FAIL;
    }
  }
  // Set only once the decoder is initialised, as Close uses it to decide whether ov_clear may run.
  m_Open = true;
  vorbis_info* vi = ov_info(&m_vf, -1);
  m_wfx = {};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<WORD>(vi ? vi->channels : 0);
  m_wfx.nSamplesPerSec = static_cast<DWORD>(vi ? vi->rate : 0);
  // Matches the 16-bit output that Read asks for. Stereo at 44100 Hz gives a block of 4 bytes and
  // 176400 bytes per second.
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<WORD>(2 * m_wfx.nChannels);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_TotalSamples = ov_pcm_total(&m_vf, -1);
  // A negative total is an error code, which would otherwise turn into a huge size below.
  if (m_TotalSamples < 0) m_TotalSamples = 0;
  int64_t bytes = m_TotalSamples * m_wfx.nBlockAlign;
  // Decoded size in bytes: 88200 samples per channel in stereo are 352800. Longer streams are
  // capped at what an unsigned can hold.
  m_Size = bytes > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<unsigned>(bytes);
  return S_OK;
}

HRESULT COggSoundRead::Reset() {
  if (!m_Open) return E_FAIL;
  m_DataPos = 0;
  if (m_pFile) std::fseek(m_pFile, 0, SEEK_SET);
  ov_pcm_seek(&m_vf, 0);
  return 0;
}

// ov_read returns at most about a packet's worth at a time, so it is called until the request is
// met or the stream ends. After an error bytesRead still counts what was decoded before it.
HRESULT COggSoundRead::Read(unsigned size, BYTE* buffer, unsigned* bytesRead) {
  *bytesRead = 0;
  if (!m_Open) return E_FAIL;
  while (*bytesRead < size) {
    int section = 0;
    int want = static_cast<int>(std::min<unsigned>(size - *bytesRead, 4096));
    // The three constants select little-endian, two-byte, signed samples, as announced in m_wfx.
    long n = ov_read(&m_vf, reinterpret_cast<char*>(buffer + *bytesRead), want, 0, 2, 1, &section);
    if (n == 0) break;
    if (n < 0) {
      LogPrintf(g_Log, "  COggSoundRead::Read error: error in the stream\n");
      return E_FAIL;
    }
    *bytesRead += static_cast<unsigned>(n);
  }
  return S_OK;
}

HRESULT COggSoundRead::Close() {
  // The decoder goes first because its callbacks refer to the resource freed below.
  if (m_Open) ov_clear(&m_vf);  // closes a file source too
  m_Open = false;
  m_pFile = nullptr;
  if (m_hResource) FreeResource(m_hResource);
  m_hResource = nullptr;
  m_pData = nullptr;
  m_DataSize = m_DataPos = 0;
  return S_OK;
}

WAVEFORMATEX* COggSoundRead::GetFormat(WAVEFORMATEX* out) {
  *out = m_wfx;
  return out;
}

// Samples per channel still to be decoded, not bytes. A failed position query counts as the start,
// so the full total is returned.
uint64_t COggSoundRead::GetRemaining() {
  if (!m_Open) return 0;
  int64_t pos = ov_pcm_tell(&m_vf);
  if (pos < 0) pos = 0;
  return pos >= m_TotalSamples ? 0 : static_cast<uint64_t>(m_TotalSamples - pos);
}

float COggSoundRead::GetDuration() { return m_Open ? static_cast<float>(ov_time_total(&m_vf, -1)) : 0.0f; }

float COggSoundRead::GetPosition() { return m_Open ? static_cast<float>(ov_time_tell(&m_vf)) : 0.0f; }
