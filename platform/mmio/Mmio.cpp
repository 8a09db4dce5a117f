// Buffered RIFF I/O over a memory block or a file. The caller sees one I/O
// buffer (MMIOINFO::pchBuffer .. pchEndRead); for a memory file that buffer
// is the whole block, for a disk file it is a window of cchBuffer bytes.
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// An HMMIO is a pointer to this struct. `info` holds the live cursor and buffer bounds, and a null
// `file` selects memory mode throughout.
struct MmioFile {
  MMIOINFO info{};
  FILE* file = nullptr;             // disk file, or null for memory
  std::unique_ptr<char[]> ownBuf;   // buffer allocated for a disk file
  LONG size = 0;                    // memory: block size
};

MmioFile* Get(HMMIO h) { return reinterpret_cast<MmioFile*>(h); }

// The logical position, not that of stdio, which is already past the buffered bytes. With
// lBufOffset 8192 and pchNext 100 bytes in, it is 8292.
LONG Tell(const MmioFile* f) {
  return f->info.lBufOffset + static_cast<LONG>(f->info.pchNext - f->info.pchBuffer);
}

// Refills a disk file's buffer so that it starts at `pos`.
bool FillAt(MmioFile* f, LONG pos) {
  if (!f->file) return true;
  if (std::fseek(f->file, pos, SEEK_SET) != 0) return false;
  size_t n = std::fread(f->info.pchBuffer, 1, static_cast<size_t>(f->info.cchBuffer), f->file);
  f->info.lBufOffset = pos;
  f->info.lDiskOffset = pos + static_cast<LONG>(n);
  f->info.pchNext = f->info.pchBuffer;
  // A short read ends the readable part early; at end of file n is 0 and the buffer is empty,
  // which ReadBytes takes as the end.
  f->info.pchEndRead = f->info.pchBuffer + n;
  f->info.pchEndWrite = f->info.pchBuffer + f->info.cchBuffer;
  return true;
}

// Returns fewer bytes than asked at the end of the data, and -1 when a refill cannot seek. A
// request for 10 with 4 buffered copies 4, refills, then copies 6.
LONG ReadBytes(MmioFile* f, char* out, LONG count) {
  LONG done = 0;
  while (done < count) {
    LONG avail = static_cast<LONG>(f->info.pchEndRead - f->info.pchNext);
    if (avail <= 0) {
      if (!f->file) break;
      // The buffer is used up here, so Tell gives the offset just after it and the new window
      // follows without gap or overlap.
      if (!FillAt(f, Tell(f))) return -1;
      avail = static_cast<LONG>(f->info.pchEndRead - f->info.pchNext);
      if (avail <= 0) break;
    }
    LONG n = count - done < avail ? count - done : avail;
    std::memcpy(out + done, f->info.pchNext, static_cast<size_t>(n));
    f->info.pchNext += n;
    done += n;
  }
  return done;
}

// Memory positions are bounded by the block. A disk position past the end is accepted and shows up
// only as a short read.
LONG SeekTo(MmioFile* f, LONG pos) {
  if (pos < 0) return -1;
  if (!f->file) {
    if (pos > f->size) return -1;
    f->info.pchNext = f->info.pchBuffer + pos;
    return pos;
  }
  LONG bufLen = static_cast<LONG>(f->info.pchEndRead - f->info.pchBuffer);
  // The end of the buffered bytes is included: with 100 bytes from offset 0, position 100 leaves
  // nothing to read and the next ReadBytes refills there.
  if (pos >= f->info.lBufOffset && pos <= f->info.lBufOffset + bufLen) {
    f->info.pchNext = f->info.pchBuffer + (pos - f->info.lBufOffset);
    return pos;
  }
  // Outside the buffer: leave it empty at the new position.
  f->info.lBufOffset = pos;
  f->info.pchNext = f->info.pchEndRead = f->info.pchBuffer;
  return pos;
}

// The bytes are copied as they stand, so chunk sizes come out right on a little-endian machine,
// the byte order of RIFF.
bool ReadFourcc(MmioFile* f, DWORD* v) { return ReadBytes(f, reinterpret_cast<char*>(v), 4) == 4; }

}  // namespace

HMMIO WINAPI mmioOpenA(LPSTR fileName, LPMMIOINFO in, DWORD flags) {
  auto f = std::make_unique<MmioFile>();
  if (in && in->fccIOProc == FOURCC_MEM) {
    if (!in->pchBuffer || in->cchBuffer <= 0) {
      in->wErrorRet = MMIOERR_CANNOTOPEN;
      return nullptr;
    }
    // The block stays the caller's: it is not copied, must outlive the handle, and mmioClose does
    // not free it.
    f->info.pchBuffer = in->pchBuffer;
    f->info.cchBuffer = in->cchBuffer;
    f->info.pchNext = in->pchBuffer;
    f->info.pchEndRead = in->pchBuffer + in->cchBuffer;
    f->info.pchEndWrite = in->pchBuffer + in->cchBuffer;
    f->size = in->cchBuffer;
  } else {
    // Disk files can only be read; flags that ask for writing or creation are refused.
    if (!fileName || (flags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE))) {
      if (in) in->wErrorRet = MMIOERR_CANNOTOPEN;
      return nullptr;
    }
    std::string name(fileName);
    for (char& c : name) if (c == '\\') c = '/';
    f->file = std::fopen(name.c_str(), "rb");
    if (!f->file) {
      if (in) in->wErrorRet = MMIOERR_FILENOTFOUND;
      return nullptr;
    }
    LONG len = (in && in->cchBuffer > 0) ? in->cchBuffer : MMIO_DEFAULTBUFFER;
    f->ownBuf.reset(new char[static_cast<size_t>(len)]);
    f->info.pchBuffer = f->ownBuf.get();
    f->info.cchBuffer = len;
    // The buffer starts empty, so a caller working through mmioGetInfo sees no data until
    // mmioAdvance or a read has filled it.
    f->info.pchNext = f->info.pchEndRead = f->info.pchBuffer;
    f->info.pchEndWrite = f->info.pchBuffer + len;
  }
  f->info.dwFlags = flags;
  f->info.fccIOProc = in ? in->fccIOProc : FOURCC_DOS;
  f->info.hmmio = reinterpret_cast<HMMIO>(f.get());
  if (in) in->wErrorRet = 0;
  // From here the handle owns the struct, and mmioClose deletes it.
  return reinterpret_cast<HMMIO>(f.release());
}

MMRESULT WINAPI mmioClose(HMMIO h, UINT) {
  MmioFile* f = Get(h);
  if (!f) return MMSYSERR_ERROR;
  if (f->file) std::fclose(f->file);
  delete f;
  return MMSYSERR_NOERROR;
}

LONG WINAPI mmioRead(HMMIO h, HPSTR buffer, LONG count) {
  MmioFile* f = Get(h);
  if (!f || count < 0 || (!buffer && count > 0)) return -1;
  return ReadBytes(f, buffer, count);
}

LONG WINAPI mmioSeek(HMMIO h, LONG offset, int origin) {
  MmioFile* f = Get(h);
  if (!f) return -1;
  LONG base = 0;
  if (origin == SEEK_CUR) {
    base = Tell(f);
  } else if (origin == SEEK_END) {
    if (f->file) {
      // Measuring the file moves the stdio position, so it is put back; the buffer and its offsets
      // are untouched.
      long cur = std::ftell(f->file);
      std::fseek(f->file, 0, SEEK_END);
      base = static_cast<LONG>(std::ftell(f->file));
      std::fseek(f->file, cur, SEEK_SET);
    } else {
      base = f->size;
    }
  } else if (origin != SEEK_SET) {
    return -1;
  }
  return SeekTo(f, base + offset);
}

// `ck` carries the request in and is overwritten only on a match. The cursor then stands at the
// chunk's data, or behind the form type for RIFF and LIST. After a failed search it stays where
// the search stopped.
MMRESULT WINAPI mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) {
  MmioFile* f = Get(h);
  if (!f || !ck) return MMSYSERR_ERROR;
  FOURCC wantId = ck->ckid;
  FOURCC wantType = ck->fccType;
  if (flags & MMIO_FINDRIFF) wantId = FOURCC_RIFF;
  if (flags & MMIO_FINDLIST) wantId = FOURCC_LIST;
  bool find = (flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
  // 64-bit arithmetic keeps offset plus size from wrapping. Without a parent the search runs until
  // a header can no longer be read.
  int64_t end = parent ? int64_t(parent->dwDataOffset) + parent->cksize : INT64_MAX;
  for (;;) {
    LONG start = Tell(f);
    if (int64_t(start) + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    MMCKINFO c{};
    if (!ReadFourcc(f, &c.ckid) || !ReadFourcc(f, &c.cksize)) return MMIOERR_CHUNKNOTFOUND;
    // For RIFF and LIST this is the offset of the form type, which cksize counts too.
    c.dwDataOffset = static_cast<DWORD>(start + 8);
    if (c.ckid == FOURCC_RIFF || c.ckid == FOURCC_LIST) {
      if (!ReadFourcc(f, &c.fccType)) return MMIOERR_CHUNKNOTFOUND;
    }
    // Without a find flag the next chunk matches whatever its id. MMIO_FINDCHUNK compares the id
    // alone, the other two also the form type.
    bool match = !find || (c.ckid == wantId &&
                           (!(flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) || c.fccType == wantType));
    if (match) {
      *ck = c;
      return MMSYSERR_NOERROR;
    }
    // Chunks start at even offsets, so an odd size has a pad byte: data at 20 with size 5 puts the
    // next header at 26.
    int64_t next = int64_t(c.dwDataOffset) + c.cksize + (c.cksize & 1);
    if (next > end || next > INT32_MAX || SeekTo(f, static_cast<LONG>(next)) < 0)
      return MMIOERR_CHUNKNOTFOUND;
  }
}

// The target comes from `ck` as mmioDescend filled it, not from the cursor, so it does not matter
// how much of the chunk was read.
MMRESULT WINAPI mmioAscend(HMMIO h, LPMMCKINFO ck, UINT) {
  MmioFile* f = Get(h);
  if (!f || !ck) return MMSYSERR_ERROR;
  int64_t next = int64_t(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
  if (next > INT32_MAX) return MMIOERR_CANNOTSEEK;
  if (!f->file && next > f->size) next = f->size;  // the pad byte of the last chunk may be absent
  if (SeekTo(f, static_cast<LONG>(next)) < 0) return MMIOERR_CANNOTSEEK;
  return MMSYSERR_NOERROR;
}

// The copied pointers refer to the live buffer. A caller may read through them, move its own
// pchNext and hand that back with mmioSetInfo or mmioAdvance.
MMRESULT WINAPI mmioGetInfo(HMMIO h, LPMMIOINFO info, UINT) {
  MmioFile* f = Get(h);
  if (!f || !info) return MMSYSERR_ERROR;
  *info = f->info;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioSetInfo(HMMIO h, LPCMMIOINFO info, UINT) {
  MmioFile* f = Get(h);
  if (!f || !info) return MMSYSERR_ERROR;
  // pchNext is the one field taken over. It may equal pchEndRead, meaning that the caller used up
  // the buffer.
  if (info->pchNext < f->info.pchBuffer || info->pchNext > f->info.pchEndRead) return MMSYSERR_ERROR;
  f->info.pchNext = info->pchNext;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioAdvance(HMMIO h, LPMMIOINFO info, UINT flags) {
  MmioFile* f = Get(h);
  if (!f || (flags & MMIO_WRITE)) return MMSYSERR_ERROR;
  if (info) {
    if (info->pchNext < f->info.pchBuffer || info->pchNext > f->info.pchEndRead) return MMSYSERR_ERROR;
    f->info.pchNext = info->pchNext;
  }
  // Tell already reflects the caller's pchNext, so the new window starts at the first byte not yet
  // consumed. A memory file has nothing to refill, and its end shows as pchNext equal to
  // pchEndRead.
  if (f->file && !FillAt(f, Tell(f))) return MMIOERR_CANNOTREAD;
  if (info) *info = f->info;
  return MMSYSERR_NOERROR;
}
