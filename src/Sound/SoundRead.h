// Sound readers: RIFF WAVE through MMIO and Ogg Vorbis through vorbisfile,
// from an RCDATA resource of the program or, without one, from a file.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>

class CSoundRead {
 public:
  virtual ~CSoundRead() = default;
  virtual HRESULT Open(unsigned resourceId, const char* name) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Read(unsigned size, BYTE* buffer, unsigned* bytesRead) = 0;
  virtual HRESULT Close() = 0;
  virtual unsigned GetSize() = 0;
  virtual WAVEFORMATEX* GetFormat(WAVEFORMATEX* out) = 0;
  virtual uint64_t GetRemaining() = 0;
};

class CWaveSoundRead : public CSoundRead {
 public:
  CWaveSoundRead() = default;
  ~CWaveSoundRead() override;
  HRESULT Open(unsigned resourceId, const char* name) override;
  HRESULT Reset() override;
  HRESULT Read(unsigned size, BYTE* buffer, unsigned* bytesRead) override;
  HRESULT Close() override;
  unsigned GetSize() override { return m_ckIn.cksize; }
  WAVEFORMATEX* GetFormat(WAVEFORMATEX* out) override;
  uint64_t GetRemaining() override { return 0; }

  WAVEFORMATEX* m_pwfx = nullptr;  // with room for its extra bytes
  unsigned m_FormatBytes = 0;
  HMMIO m_hmmioIn = nullptr;
  MMCKINFO m_ckIn{};
  MMCKINFO m_ckInRiff{};
  LONG m_SourceSize = -1;  // bytes of the whole source, -1 when unknown
};

class COggSoundRead : public CSoundRead {
 public:
  COggSoundRead() = default;
  ~COggSoundRead() override;
  HRESULT Open(unsigned resourceId, const char* name) override;
  HRESULT Reset() override;
  HRESULT Read(unsigned size, BYTE* buffer, unsigned* bytesRead) override;
  HRESULT Close() override;
  unsigned GetSize() override { return m_Size; }
  WAVEFORMATEX* GetFormat(WAVEFORMATEX* out) override;
  uint64_t GetRemaining() override;
  float GetDuration();
  float GetPosition();

  OggVorbis_File m_vf{};
  bool m_Open = false;
  ov_callbacks m_Callbacks{};
  const BYTE* m_pData = nullptr;
  size_t m_DataSize = 0;
  size_t m_DataPos = 0;
  unsigned m_Size = 0;
  WAVEFORMATEX m_wfx{};
  HGLOBAL m_hResource = nullptr;
  FILE* m_pFile = nullptr;
  int64_t m_TotalSamples = 0;
};

// Finds an RCDATA resource by number (non-zero id) or by name; true with its
// bytes when it exists.
bool FindSoundResource(unsigned resourceId, const char* name, HGLOBAL* handle, const BYTE** data, DWORD* size);
