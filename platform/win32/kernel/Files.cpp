// Files, folders and listings; C runtime calls with Windows paths.
#include "Internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qmk {
namespace {

// Carries out the Win32 file, folder and listing calls with POSIX system calls, and makes four C
// runtime calls accept Windows paths. A path usually passes through MapPath first, then the system
// call runs, and a failing errno becomes the thread's last error. Open files and running listings
// are reference-counted objects behind handles; each call looks its handle up by kind and holds a
// reference while it works. Files below the private temporary folder are opened under stricter
// rules, both in CreateFileA and in the fopen wrapper.
class File : public Object {
 public:
  // Takes ownership of the descriptor; nobody else may close it afterwards.
  explicit File(int fd) : Object(kFile), fd(fd) {}
  // The descriptor is closed with the object, not in CloseHandle itself, so a read or write that
  // still holds its reference in another thread does not lose the descriptor midway.
  ~File() override {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// A listing in progress. The names are a snapshot taken by FindFirstFileA, while size, times and
// attributes are read only when an entry is handed out.
class Find : public Object {
 public:
  Find() : Object(kFind) {}
  // Native path without a trailing slash, except for the root itself; empty means the current
  // folder.
  std::string folder;
  // In the order readdir gave them, unsorted; "." and ".." are included when the mask matches
  // them.
  std::vector<std::string> names;
  // Index of the entry the next FindNextFileA returns; it equals names.size() once the listing is
  // used up.
  size_t next = 0;
};

// A FILETIME counts 100 ns steps from 1601, and the large constant is the distance from there to
// 1970. One second and 500 ns after 1970 gives 10000000 + 5 + 116444736000000000 =
// 116444736010000005, which is then split into two 32-bit halves.
FILETIME ToFileTime(const timespec& ts) {
  ULONGLONG v = static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100 + 116444736000000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

// A folder gets the directory flag alone, whatever its permissions. The path is needed besides the
// stat result because access() asks the kernel whether this user may write, which mode bits alone
// do not tell.
DWORD AttributesOf(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD a = FILE_ATTRIBUTE_ARCHIVE;
  // With an effective user of root, no file is ever reported as read-only.
  if (access(path.c_str(), W_OK) != 0 && geteuid() != 0) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// Has to see the name as the caller wrote it: MapPath collapses the leading slashes and would turn
// "\\.\X" into the ordinary path "/./X".
bool IsDevicePath(const char* name) {
  return name && (std::strncmp(name, "\\\\.\\", 4) == 0 || std::strncmp(name, "//./", 4) == 0);
}

// A missing file whose folder is missing too is a missing path.
DWORD NotFoundError(const std::string& path) {
  size_t slash = path.rfind('/');
  // The parent is then the current folder or the root, so only the file itself can be missing.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  return __real_stat(path.substr(0, slash).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Files made in the private temporary folder never follow a link and are
// readable by this user only.
bool InTemp(const std::string& path) {
  std::string abs = path;
  // A relative name is completed with the current folder first, since IsUnder compares plain text.
  if (abs.empty() || abs[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) abs = std::string(cwd) + "/" + abs;
  }
  return IsUnder(abs, TempFolder());
}

bool Matches(const std::string& mask, const char* name) {
  // Under Windows "*.*" also matches names without a dot; fnmatch would demand one.
  if (mask == "*" || mask == "*.*") return true;
  // The FNM_PERIOD term is zero, so wildcards match a leading dot too: "*.cfg" finds ".cfg".
  return fnmatch(mask.c_str(), name, FNM_CASEFOLD | FNM_PERIOD * 0) == 0;
}

// Fills one result. Clearing the structure first leaves the unused fields zero and ends the name
// with a terminator even when it is cut.
void FillFind(const std::string& folder, const std::string& name, LPWIN32_FIND_DATAA data) {
  std::memset(data, 0, sizeof *data);
  std::string full = (folder.empty() ? std::string(".") : folder) + "/" + name;
  struct stat st;
  // stat follows links, so a link is described by its target. An entry that vanished since the
  // snapshot, or a dangling link, is still returned, with the normal attribute and zero size and
  // times.
  if (__real_stat(full.c_str(), &st) == 0) {
    data->dwFileAttributes = AttributesOf(full, st);
    // struct stat has no creation time here; the time of the last inode change takes its place.
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
      // A file of 5 GiB, 5368709120 bytes, gives high 1 and low 1073741824. Folders keep size
      // zero.
      data->nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
      data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
  } else {
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
}

}  // namespace
}  // namespace qmk

using namespace qmk;

char* QmNativePath(LPCSTR path, LPSTR buffer, DWORD size) {
  std::string p = MapPath(path);
  // The size must count the terminator: a path of 10 characters needs 11 bytes. Nothing is written
  // when it does not fit.
  if (!buffer || size <= p.size()) return nullptr;
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return buffer;
}

// Share mode, security, flags and template are ignored. Failure is INVALID_HANDLE_VALUE, not null,
// and the last error is meaningful after success too.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                          HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (IsDevicePath(name)) {  // no Windows devices here
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = MapPath(name);
  int flags = O_CLOEXEC;
  // Only the generic rights are examined. Without any of them the file is opened for reading,
  // since POSIX has no open mode without access.
  bool rd = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool wr = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  flags |= rd && wr ? O_RDWR : (wr ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    // O_EXCL lets the kernel check and create in one step, so of two programs creating the same
    // file only one succeeds.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  mode_t mode = 0666;
  // O_NOFOLLOW makes open fail with ELOOP when the last component is a link. The mode matters only
  // when the file is created.
  if (InTemp(path)) {
    flags |= O_NOFOLLOW;
    mode = 0600;
  }
  struct stat before;
  // Asked before the open because open() does not tell whether it created the file, and the last
  // error below depends on that.
  bool existed = __real_stat(path.c_str(), &before) == 0;
  // POSIX would open a folder for reading; here it is refused as a file.
  if (existed && S_ISDIR(before.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open(path.c_str(), flags, mode);
  if (fd < 0) {
    // Two errno values depend on context: ENOENT is divided into missing file and missing folder,
    // and EEXIST from CREATE_NEW is ERROR_FILE_EXISTS, where the general table would say
    // ERROR_ALREADY_EXISTS.
    SetLastError(errno == ENOENT ? NotFoundError(path) : (errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno)));
    return INVALID_HANDLE_VALUE;
  }
  // Both dispositions succeed on an existing file, and callers learn from the last error whether
  // it was there before.
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
  return NewHandle(new File(fd));
}

// Repeats read() until the request is filled or the file ends. The end of the file is a success
// with a smaller count, zero at the very end, so callers must check the count. The overlapped
// argument is ignored.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  if (read) *read = 0;
  if (!f) return FALSE;
  DWORD done = 0;
  while (done < toRead) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
    // A signal interrupted the call before any byte moved; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno();
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

// write() may accept only part of the data, so the rest is sent in further rounds. After an error
// the count stays zero, even if earlier rounds stored something.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  if (written) *written = 0;
  if (!f) return FALSE;
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno();
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

// Returns the low 32 bits; beyond 4 GiB the caller needs sizeHigh as well.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) {
    // A failed lookup has its own error already, and errno would be unrelated to it.
    if (f) SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  // The low half of a valid size can equal INVALID_FILE_SIZE; a cleared last error lets the caller
  // tell them apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  struct stat st;
  if (!f) return FALSE;
  if (fstat(f->fd, &st) != 0) return FailErrno();
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high part, both halves form one signed 64-bit distance: high -1 and low -10 give -10.
  // The inner DWORD casts stop the sign of the low half from spilling into the high one. Without a
  // high part, the 32-bit distance is itself signed.
  off_t off = distanceHigh ? static_cast<off_t>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                static_cast<DWORD>(distance))
                           : distance;
  int whence = method == FILE_CURRENT ? SEEK_CUR : (method == FILE_END ? SEEK_END : SEEK_SET);
  off_t r = lseek(f->fd, off, whence);
  if (r < 0) {
    SetLastError(131);  // ERROR_NEGATIVE_SEEK
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(r) >> 32);
  // As in GetFileSize, a valid low half may look like the failure value.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(r);
}

// Cuts or extends the file to the current position; bytes gained by extending read as zero.
BOOL WINAPI SetEndOfFile(HANDLE file) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  if (!f) return FALSE;
  off_t at = lseek(f->fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(f->fd, at) != 0) return FailErrno();
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  Ref<File> f = LookupAs<File>(file, Object::kFile);
  if (!f) return FALSE;
  return fsync(f->fd) == 0 ? TRUE : FailErrno();
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
  std::string path = MapPath(name);
  struct stat st;
  // lstat looks at the link itself, so a dangling link can be deleted and a link to a folder
  // counts as a file.
  if (lstat(path.c_str(), &st) != 0) return Fail(NotFoundError(path));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  return unlink(path.c_str()) == 0 ? TRUE : FailErrno();
}

// Creates one level only. A missing parent is reported as ERROR_PATH_NOT_FOUND, not as the missing
// file that ENOENT means elsewhere.
BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  std::string path = MapPath(name);
  if (mkdir(path.c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
}

BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
  std::string path = MapPath(name);
  return rmdir(path.c_str()) == 0 ? TRUE : FailErrno();
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  if (!name || !*name || IsDevicePath(name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = MapPath(name);
  struct stat st;
  if (__real_stat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? NotFoundError(path) : ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(path, st);
}

// Same checks and error choice as GetFileAttributesA, with times and size from a single stat; a
// folder reports size zero.
BOOL WINAPI GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!name || !*name || IsDevicePath(name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::string path = MapPath(name);
  struct stat st;
  if (__real_stat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? NotFoundError(path) : ErrorFromErrno(errno));
    return FALSE;
  }
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  data->dwFileAttributes = AttributesOf(path, st);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

// Works on text alone and keeps the spelling as given, unlike MapPath, which searches the disk for
// matching case. "C:\a\.\b\..\c.txt" becomes "\a\c.txt", without a drive letter.
DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  // Setting bit 32 turns an ASCII capital into its small letter, so one range test covers both
  // cases.
  if (s.size() >= 2 && s[1] == ':' && ((s[0] | 32) >= 'a' && (s[0] | 32) <= 'z')) s.erase(0, 2);
  if (s.empty() || s[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return FailErrno();
    s = std::string(cwd) + "/" + s;
  }
  // Fold "." and ".." without looking at the disk: the file need not exist.
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t slash = s.find('/', pos);
    std::string part = s.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (part == "..") {
      // ".." at the root has nothing to remove and is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "\\" + p;
  // A trailing separator is lost in the split and is put back here.
  bool trailing = s.size() > 1 && s.back() == '/';
  if (out.empty() || trailing) out += "\\";
  DWORD r = CopyOut(out, buffer, size);
  // filePart points into the caller's buffer, so it is set only if the text was copied. It is null
  // when the path ends in a backslash.
  if (filePart && buffer && r < size) {
    size_t last = out.rfind('\\');
    *filePart = (last + 1 < out.size()) ? buffer + last + 1 : nullptr;
  }
  return r;
}

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string p(pattern);
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t slash = p.rfind('/');
  std::string folderPart = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string folder = folderPart.empty() ? std::string() : MapPath(folderPart.c_str());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new Find();
  find->folder = folder;
  while (dirent* e = readdir(d)) {
    if (Matches(mask, e->d_name)) find->names.push_back(e->d_name);
  }
  closedir(d);
  if (find->names.empty()) {
    // No handle exists yet, so the object is released directly.
    find->Release();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FillFind(find->folder, find->names[0], data);
  find->next = 1;
  return NewHandle(find);
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  Ref<Find> f = LookupAs<Find>(handle, Object::kFind);
  if (!f) return FALSE;
  if (f->next >= f->names.size()) return Fail(ERROR_NO_MORE_FILES);
  FillFind(f->folder, f->names[f->next++], data);
  return TRUE;
}

// The lookup by kind comes first, because CloseHandle accepts handles of every kind.
BOOL WINAPI FindClose(HANDLE handle) {
  Ref<Find> f = LookupAs<Find>(handle, Object::kFind);
  if (!f) return FALSE;
  return CloseHandle(handle);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) {
    FailErrno();
    return 0;
  }
  return CopyOut(ToWindowsPath(cwd), buffer, size);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR name) {
  std::string path = MapPath(name);
  return chdir(path.c_str()) == 0 ? TRUE : FailErrno();
}

// The system calls below truncate like kernel32: with a too small buffer the
// result is the size needed, zero included.
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(ToWindowsPath(SystemFolder()), buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(ToWindowsPath(DataFolder()), buffer, size);
}

// The result ends in a backslash, so callers can append a file name directly.
DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
  return CopyOut(ToWindowsPath(TempFolder()) + "\\", buffer, size);
}

BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                  LPDWORD maxComponent, LPDWORD flags, LPSTR fsName, DWORD fsNameSize) {
  std::string path = MapPath(root ? root : "/");
  if (path.empty()) path = "/";
  struct statfs sfs;
  if (statfs(path.c_str(), &sfs) != 0) return FailErrno();
  // The file-system type as the mount table names it ("ext4", "btrfs", ...).
  std::string type = "unknown";
  std::ifstream mounts("/proc/self/mounts");
  std::string dev, dir, fs, rest;
  size_t best = 0;
  char real[4096];
  // Mount points are listed as real paths, so links in the path are resolved before comparing.
  std::string target = realpath(path.c_str(), real) ? std::string(real) : path;
  while (mounts >> dev >> dir >> fs && std::getline(mounts, rest)) {
    // The longest mount point containing the path wins, and on equal length the later line, which
    // was mounted on top. "/" needs its own test because IsUnder expects a slash right after the
    // folder's text.
    if ((target == dir || IsUnder(target, dir) || dir == "/") && dir.size() >= best) {
      best = dir.size();
      type = fs;
    }
  }
  if (volumeName && volumeNameSize) volumeName[0] = 0;
  if (serial) *serial = static_cast<DWORD>(sfs.f_fsid.__val[0] ^ sfs.f_fsid.__val[1]);
  if (maxComponent) *maxComponent = static_cast<DWORD>(sfs.f_namelen);
  if (flags) *flags = 0x3;  // case-preserved and case-sensitive names
  if (fsName && fsNameSize) {
    std::strncpy(fsName, type.c_str(), fsNameSize - 1);
    fsName[fsNameSize - 1] = 0;
  }
  return TRUE;
}

// ---- C runtime --------------------------------------------------------------
// The programs are linked with --wrap for these four, so every call to them
// in the program's own code (and its static libraries) arrives here and the
// C library's own function is __real_*.

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string p = MapPath(path);
  std::string m;
  for (const char* c = mode; *c; ++c)
    if (*c != 't') m += *c;  // text mode is the only mode here
  bool creates = !m.empty() && (m[0] == 'w' || m[0] == 'a');
  // fopen can neither refuse links nor set the creation mode, so files created in the temporary
  // folder are opened by hand and then wrapped in a stream. Plain reading takes the ordinary route
  // below.
  if (creates && InTemp(p)) {
    int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    bool plus = m.find('+') != std::string::npos;
    flags |= plus ? O_RDWR : O_WRONLY;
    flags |= m[0] == 'w' ? O_TRUNC : O_APPEND;
    if (m.find('x') != std::string::npos) flags |= O_EXCL;
    int fd = open(p.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, m.c_str());
    // Without a stream the descriptor still belongs to this function.
    if (!f) close(fd);
    return f;
  }
  return __real_fopen(p.c_str(), m.c_str());
}

extern "C" int __wrap_remove(const char* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return __real_remove(MapPath(path).c_str());
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  return __real_rename(MapPath(from).c_str(), MapPath(to).c_str());
}

// Code in this file that already holds a mapped path calls __real_stat instead, which avoids
// mapping it a second time.
extern "C" int __wrap_stat(const char* path, struct stat* st) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return __real_stat(MapPath(path).c_str(), st);
}

BOOL WINAPI SHGetSpecialFolderPathA(HWND, LPSTR path, int folder, BOOL create) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  std::string native;
  switch (folder & ~CSIDL_FLAG_CREATE) {
    case CSIDL_MYPICTURES: native = PicturesFolder(); break;
    case CSIDL_PROGRAM_FILES: {
      // The install prefix: the folder above the program's own folder.
      std::string exeFolder = ExecutableFolder();
      size_t slash = exeFolder.rfind('/');
      // An executable in /opt/app/bin gives /opt/app.
      native = (slash == std::string::npos || slash == 0) ? std::string("/") : exeFolder.substr(0, slash);
      break;
    }
    case CSIDL_SYSTEM: native = SystemFolder(); break;
    case CSIDL_WINDOWS: native = DataFolder(); break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: native = DataFolder(); break;
    default: path[0] = 0; return Fail(ERROR_FILE_NOT_FOUND);
  }
  if (create || (folder & CSIDL_FLAG_CREATE)) MakeFolders(native, 0755);
  std::string win = ToWindowsPath(native);
  // The caller passes no size; the buffer is taken to hold MAX_PATH bytes, terminator included.
  if (win.size() >= MAX_PATH) {
    path[0] = 0;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(path, win.c_str(), win.size() + 1);
  return TRUE;
}
