// winmm: buffered RIFF file I/O (MMIO) and the wave format records.
#pragma once
#include "wintypes.h"

typedef UINT MMRESULT;
typedef DWORD FOURCC;
typedef char* HPSTR;

// The first character lands in the lowest byte, so on a little-endian machine the value lies in
// memory in reading order: 'R','I','F','F' gives 0x46464952. The BYTE casts keep a negative char
// from sign-extending over the other three bytes.
#define mmioFOURCC(c0, c1, c2, c3) \
  ((DWORD)(BYTE)(c0) | ((DWORD)(BYTE)(c1) << 8) | ((DWORD)(BYTE)(c2) << 16) | ((DWORD)(BYTE)(c3) << 24))
#ifndef MAKEFOURCC
#define MAKEFOURCC(c0, c1, c2, c3) mmioFOURCC(c0, c1, c2, c3)
#endif

#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')
// A code needs four characters, so a shorter name is filled up with a space, giving 0x20534F44
// here.
#define FOURCC_DOS mmioFOURCC('D', 'O', 'S', ' ')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')

#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_CREATE 0x00001000
#define MMIO_ALLOCBUF 0x00010000
#define MMIO_DIRTY 0x10000000
// These values overlap: 0x0010 is also MMIO_EMPTYBUF and 0x0020 is also MMIO_CREATERIFF. The
// function that receives the flag decides its meaning.
#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040
#define MMIO_CREATERIFF 0x0020
#define MMIO_CREATELIST 0x0040
#define MMIO_EMPTYBUF 0x0010
#define MMIO_DEFAULTBUFFER 8192

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)

typedef LRESULT(CALLBACK* LPMMIOPROC)(LPSTR info, UINT message, LPARAM p1, LPARAM p2);

typedef struct _MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;
  LPMMIOPROC pIOProc;
  UINT wErrorRet;
  HANDLE htask;
  LONG cchBuffer;
  // The four pointers describe one buffer. A caller working in it directly moves pchNext towards
  // pchEndRead, and hands the record back so that the file position follows.
  HPSTR pchBuffer;
  HPSTR pchNext;
  HPSTR pchEndRead;
  HPSTR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
} MMIOINFO, *PMMIOINFO, *LPMMIOINFO;
typedef const MMIOINFO* LPCMMIOINFO;

typedef struct _MMCKINFO {
  FOURCC ckid;
  // Counts the data alone, without the 8-byte header or the pad byte that follows an odd-sized
  // chunk.
  DWORD cksize;
  // Has a meaning for RIFF and LIST chunks, whose data begins with this second code.
  FOURCC fccType;
  DWORD dwDataOffset;
  DWORD dwFlags;
} MMCKINFO, *PMMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

HMMIO WINAPI mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags);
MMRESULT WINAPI mmioClose(HMMIO h, UINT flags);
LONG WINAPI mmioRead(HMMIO h, HPSTR buffer, LONG count);
LONG WINAPI mmioSeek(HMMIO h, LONG offset, int origin);
MMRESULT WINAPI mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags);
MMRESULT WINAPI mmioAscend(HMMIO h, LPMMCKINFO ck, UINT flags);
MMRESULT WINAPI mmioGetInfo(HMMIO h, LPMMIOINFO info, UINT flags);
MMRESULT WINAPI mmioSetInfo(HMMIO h, LPCMMIOINFO info, UINT flags);
MMRESULT WINAPI mmioAdvance(HMMIO h, LPMMIOINFO info, UINT flags);
#define mmioOpen mmioOpenA

// Wave formats (packed as in the RIFF header).
#define WAVE_FORMAT_PCM 1
#pragma pack(push, 1)
typedef struct waveformat_tag {
  // Packing keeps this record at 14 bytes. Natural alignment would round it to 16 and move
  // wBitsPerSample of PCMWAVEFORMAT from offset 14 to 16, away from its place in the file.
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
} WAVEFORMAT, *PWAVEFORMAT, *LPWAVEFORMAT;

typedef struct pcmwaveformat_tag {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
} PCMWAVEFORMAT, *PPCMWAVEFORMAT, *LPPCMWAVEFORMAT;

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
typedef struct tWAVEFORMATEX {
  // The first 16 bytes match PCMWAVEFORMAT, so a PCM header can be read into this record with
  // cbSize set separately.
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
#endif
#pragma pack(pop)
// Fails the build if the packing is lost: with 4-byte alignment both records would grow to 20
// bytes.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is 16 bytes");
