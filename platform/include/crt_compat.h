// The parts of the Microsoft C runtime that differ from the C library here:
// case-insensitive compares, the "_s" and "_" printf family, aligned
// allocation, and rand with its own generator and range.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "win32/wintypes.h"

// rand/srand follow the Windows runtime: seed * 214013 + 2531011, result
// (seed >> 16) & 0x7fff, one seed per thread starting at 1. The layer's
// definitions replace the C library's for the whole program.
#undef RAND_MAX
// Code that scales with rand() / RAND_MAX needs this to equal the generator's 0x7fff mask. The C
// library's larger value would squeeze the results towards zero.
#define RAND_MAX 32767

inline int _stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
inline int _strnicmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
inline int stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
inline int strnicmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
// Compares exactly n bytes and does not stop at a zero. Only ASCII letters are folded, and the
// bytes are unsigned, so values from 0x80 up sort after the letters. 'A' against 'b' gives 97 - 98
// = -1.
inline int _memicmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    int cx = (x[i] >= 'A' && x[i] <= 'Z') ? x[i] + 32 : x[i];
    int cy = (y[i] >= 'A' && y[i] <= 'Z') ? y[i] + 32 : y[i];
    if (cx != cy) return cx - cy;
  }
  return 0;
}
// Changes the text in place and returns the same pointer, so a string literal must not be passed.
// Bytes outside a to z stay as they are.
inline char* _strupr(char* s) {
  for (char* p = s; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  return s;
}
inline char* _strlwr(char* s) {
  for (char* p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  return s;
}
inline char* strupr(char* s) { return _strupr(s); }
inline char* strlwr(char* s) { return _strlwr(s); }

// _vsnprintf/_snprintf: -1 and no terminating zero when the text does not fit.
inline int _vsnprintf(char* buf, size_t n, const char* fmt, va_list ap) {
  // Measuring the text consumes an argument list, so that pass runs on a copy and ap stays fresh
  // for the one pass that writes.
  va_list copy;
  va_copy(copy, ap);
  int len = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (len < 0) return -1;
  if (static_cast<size_t>(len) < n) return std::vsnprintf(buf, n, fmt, ap);
  // The text is formatted whole in a temporary buffer and its first n bytes are copied, because
  // the C library would spend the last byte on a terminator. With n = 4, "abcdef" leaves "abcd"
  // unterminated.
  if (n > 0) {
    char* tmp = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (tmp) {
      std::vsnprintf(tmp, static_cast<size_t>(len) + 1, fmt, ap);
      std::memcpy(buf, tmp, n);
      std::free(tmp);
    }
  }
  // An exact fit is not an error: four characters in a buffer of 4 return 4, still without a
  // terminating zero. Five characters return -1.
  return static_cast<size_t>(len) == n ? len : -1;
}
// Declared apart from its definition because GCC does not accept the attribute in this position on
// a definition. It makes the compiler check the arguments from the fourth on against the format.
inline int _snprintf(char* buf, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
inline int _snprintf(char* buf, size_t n, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = _vsnprintf(buf, n, fmt, ap);
  va_end(ap);
  return r;
}

// The "_s" forms: a text that does not fit leaves an empty buffer and -1.
inline int vsprintf_s(char* buf, size_t n, const char* fmt, va_list ap) {
  if (!buf || n == 0) return -1;
  int len = std::vsnprintf(buf, n, fmt, ap);
  // vsnprintf reports the full length even when it truncates, so len >= n means the terminator did
  // not fit: a buffer of 8 holds at most 7 characters.
  if (len < 0 || static_cast<size_t>(len) >= n) {
    buf[0] = 0;
    return -1;
  }
  return len;
}
inline int sprintf_s(char* buf, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
inline int sprintf_s(char* buf, size_t n, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vsprintf_s(buf, n, fmt, ap);
  va_end(ap);
  return r;
}
// Chosen for real arrays, whose size N is deduced. A plain pointer does not match and needs the
// overload with an explicit size.
template <size_t N>
inline int sprintf_s(char (&buf)[N], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
template <size_t N>
inline int sprintf_s(char (&buf)[N], const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vsprintf_s(buf, N, fmt, ap);
  va_end(ap);
  return r;
}
inline int strcpy_s(char* dst, size_t n, const char* src) {
  if (!dst || n == 0) return 22;
  size_t len = std::strlen(src);
  if (len >= n) {
    dst[0] = 0;
    return 34;
  }
  // The extra byte copies the terminator; the test above has made sure that there is room for it.
  std::memcpy(dst, src, len + 1);
  return 0;
}
template <size_t N>
inline int strcpy_s(char (&dst)[N], const char* src) {
  return strcpy_s(dst, N, src);
}
inline int strcat_s(char* dst, size_t n, const char* src) {
  if (!dst || n == 0) return 22;
  size_t have = strnlen(dst, n);
  // No zero within the first n bytes means dst holds no terminated text to append to, so it is
  // left alone. Otherwise the copy starts on the old terminator with n - have bytes left: "ab" in
  // 8 leaves 6.
  if (have == n) return 22;
  return strcpy_s(dst + have, n - have, src);
}
template <size_t N>
inline int strcat_s(char (&dst)[N], const char* src) {
  return strcat_s(dst, N, src);
}

inline void* _aligned_malloc(size_t size, size_t alignment) {
  void* p = nullptr;
  // posix_memalign demands a power of two that is a multiple of the pointer size, so smaller
  // requests are raised. A size of 0 becomes 1, so that success yields a real pointer.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}
inline void _aligned_free(void* p) { std::free(p); }

// Wide texts are UTF-16 (WCHAR = char16_t).
inline size_t wcslen(const WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
inline int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}
inline WCHAR* wcscpy(WCHAR* d, const WCHAR* s) {
  WCHAR* r = d;
  while ((*d++ = *s++)) {
  }
  return r;
}
inline const WCHAR* wcsstr(const WCHAR* hay, const WCHAR* needle) {
  // An empty needle matches at the start, even when hay is empty too; the loop below would miss
  // that case.
  if (!*needle) return hay;
  for (; *hay; ++hay) {
    const WCHAR* h = hay;
    const WCHAR* n = needle;
    while (*h && *n && *h == *n) ++h, ++n;
    if (!*n) return hay;
  }
  return nullptr;
}
inline int _wtoi(const WCHAR* s) {
  while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = (*s++ == '-');
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    // Clamping at 2^31 inside the loop keeps v from overflowing on long digit strings. That bound
    // is one above the largest int so that "-2147483648" stays exact, while a positive value is
    // cut to 2147483647 below.
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (neg) v = -v;
  if (v > 0x7fffffffLL) v = 0x7fffffffLL;
  return static_cast<int>(v);
}
