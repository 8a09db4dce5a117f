// Index:
//   ---- Matching ----
//   ---- Captures ----
//   ---- The library functions ----
//
// The matcher follows Lua 5.1's rules as LuaJIT keeps them: a pattern ends at
// its first zero byte, classes are ASCII, "^" anchors find, match and gsub
// only, a "%" before a non-digit in a gsub replacement stands for that byte.
// Nothing here owns a C++ object, so a Lua error may leave any frame.
#include "Effects/LuaPatterns.h"

#include <lua.hpp>

#include <cstring>

#include "Effects/LuaMetaText.h"

namespace {

// Size of the capture array; StartCapture refuses a 33rd capture before it would write past the
// end.
constexpr int kMaxCaptures = 32;
// Both marks are negative, so they cannot be mistaken for the length of a closed capture, which is
// zero or more.
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;
constexpr int kMaxDepth = 200;
// Steps are handed to the update's accounting in chunks of this many.
constexpr long long kChargeStep = 1024;

// State of one library call. The pointers lead into Lua strings, so the subject must stay on the
// stack or in an upvalue while matching runs. The callers reset level and depth for each start
// position, but steps run on across them, so a search that fails quickly at many positions still
// adds up.
struct MatchState {
  lua_State* L;
  const char* subject;
  const char* subjectEnd;
  int level;  // captures open or closed so far
  int depth;
  long long steps;  // not yet charged
  struct {
    const char* start;
    ptrdiff_t length;
  } capture[kMaxCaptures];
};

// Leaves the capture array unset: only entries below level are read, and StartCapture fills each
// one before raising level.
void Begin(MatchState* ms, lua_State* L, const char* s, size_t length) {
  ms->L = L;
  ms->subject = s;
  ms->subjectEnd = s + length;
  ms->level = 0;
  ms->depth = 0;
  ms->steps = 0;
}

// Called once per unit of matching work. Charging in chunks keeps the common path to one increment
// and compare; up to 1023 steps wait until ChargeRest. ChargeLuaWork may raise a Lua error, so
// this call may not return.
void Step(MatchState* ms) {
  if (++ms->steps < kChargeStep) return;
  long long n = ms->steps;
  ms->steps = 0;
  ChargeLuaWork(ms->L, n);
}

// Hands over the steps below one full chunk when a search ends, so that many short searches are
// counted too.
void ChargeRest(MatchState* ms) {
  long long n = ms->steps;
  ms->steps = 0;
  if (n) ChargeLuaWork(ms->L, n);
}

// ---- Matching ------------------------------------------------------------------

bool InRange(int c, int from, int to) { return c >= from && c <= to; }

// Setting bit 0x20 folds an upper-case class letter to lower case ('D' to 'd'), so this gives the
// plain class in both cases; MatchClass does the negation.
bool IsClass(int c, int cls) {
  bool lower = InRange(c, 'a', 'z'), upper = InRange(c, 'A', 'Z'), digit = InRange(c, '0', '9');
  switch (cls | 0x20) {
    case 'a': return lower || upper;
    case 'c': return c < 32 || c == 127;
    case 'd': return digit;
    case 'l': return lower;
    case 'p': return InRange(c, 33, 47) || InRange(c, 58, 64) || InRange(c, 91, 96) || InRange(c, 123, 126);
    case 's': return c == ' ' || InRange(c, 9, 13);
    case 'u': return upper;
    case 'w': return lower || upper || digit;
    case 'x': return digit || InRange(c, 'a', 'f') || InRange(c, 'A', 'F');
    case 'z': return c == 0;
    default: return false;
  }
}

// Takes the byte after a "%". A class letter tests the class, negated when upper case: "%D"
// against '7' finds a digit and so returns false. Other bytes stand for themselves, as in "%.".
bool MatchClass(int c, int cls) {
  switch (cls | 0x20) {
    case 'a': case 'c': case 'd': case 'l': case 'p': case 's': case 'u': case 'w': case 'x': case 'z': {
      bool in = IsClass(c, cls);
      return InRange(cls, 'A', 'Z') ? !in : in;
    }
    default: return cls == c;
  }
}

unsigned char At(const char* p) { return static_cast<unsigned char>(*p); }

// `p` at "[", `end` at its "]".
bool MatchBracket(int c, const char* p, const char* end) {
  bool in = true;
  if (p[1] == '^') {
    in = false;
    ++p;
  }
  // The increment comes first, so the loop starts after "[" or "[^" and stops before the closing
  // "]".
  while (++p < end) {
    if (*p == '%') {
      ++p;
      if (MatchClass(c, At(p))) return in;
    } else if (p[1] == '-' && p + 2 < end) {
      // A range needs an upper end before the "]". In "[a-z]" this compares with 'a' and 'z'; in
      // "[a-]" the test above fails, and 'a' and '-' are plain members.
      p += 2;
      if (At(p - 2) <= c && c <= At(p)) return in;
    } else if (At(p) == c) {
      return in;
    }
  }
  return !in;
}

// Tests one byte against one pattern item without its repetition sign. The caller checks for the
// end of the subject first, since there is no byte to test there.
bool SingleMatch(int c, const char* p, const char* classEnd) {
  switch (*p) {
    case '.': return true;
    case '%': return MatchClass(c, At(p + 1));
    case '[': return MatchBracket(c, p, classEnd - 1);
    default: return At(p) == c;
  }
}

// Returns the place just after one pattern item, where a repetition sign may stand. It also
// rejects a trailing "%" and an unclosed set, so the functions that read the item afterwards need
// no such checks.
const char* ClassEnd(MatchState* ms, const char* p) {
  switch (*p++) {
    case '%':
      if (*p == '\0') luaL_error(ms->L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') ++p;
      // The body runs before the test for "]", so a "]" that comes first is a member: "[]]" is a
      // set holding just that byte.
      do {
        if (*p == '\0') luaL_error(ms->L, "malformed pattern (missing ']')");
        // Steps over an escaped byte, so "[%]]" ends at its second "]".
        if (*p++ == '%' && *p != '\0') ++p;
      } while (*p != ']');
      return p + 1;
    default: return p;
  }
}

// The byte at `s`, zero at the end (Lua strings end with one).
int ByteAt(const MatchState* ms, const char* s) { return s < ms->subjectEnd ? At(s) : 0; }

const char* Match(MatchState* ms, const char* s, const char* p);

// `p` is at the two delimiters. For "%b()" on "(a(b)c)" the count goes 1, 2, 1, 0 and the result
// is the place after the last ")".
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
  if (p[0] == '\0' || p[1] == '\0') luaL_error(ms->L, "unbalanced pattern");
  if (s >= ms->subjectEnd || *s != p[0]) return nullptr;
  int open = 1;
  while (++s < ms->subjectEnd) {
    Step(ms);
    // The closing byte is tested first, so with two equal delimiters the next occurrence closes
    // the match instead of nesting.
    if (*s == p[1]) {
      if (--open == 0) return s + 1;
    } else if (*s == p[0]) {
      ++open;
    }
  }
  return nullptr;
}

// Greedy repetition: takes as many bytes as fit, then gives them back one by one until the rest
// matches. For "a*ab" on "aaab" it takes three, fails on "b", gives one back and matches "ab". For
// "+" the caller has already consumed one byte.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* classEnd) {
  ptrdiff_t i = 0;
  while (s + i < ms->subjectEnd && SingleMatch(At(s + i), p, classEnd)) {
    // This scan does not pass through DoMatch, so it has to count its own bytes.
    Step(ms);
    ++i;
  }
  for (; i >= 0; --i)
    if (const char* r = Match(ms, s + i, classEnd + 1)) return r;
  return nullptr;
}

// Shortest repetition: tries the rest of the pattern first and takes one more byte only when that
// fails. Each try goes through DoMatch, which counts it.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* classEnd) {
  for (;;) {
    if (const char* r = Match(ms, s, classEnd + 1)) return r;
    if (s < ms->subjectEnd && SingleMatch(At(s), p, classEnd))
      ++s;
    else
      return nullptr;
  }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
  if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
  ms->capture[ms->level].start = s;
  ms->capture[ms->level].length = what;
  ++ms->level;
  const char* r = Match(ms, s, p);
  // Takes the capture back on failure, so another path tried by a caller sees the state from
  // before it.
  if (!r) --ms->level;
  return r;
}

// Closes the innermost capture still open. Position captures carry another mark and are passed
// over. If the rest fails, the capture is opened again for the next attempt.
const char* EndCapture(MatchState* ms, const char* s, const char* p) {
  int open = ms->level - 1;
  while (open >= 0 && ms->capture[open].length != kCaptureUnfinished) --open;
  if (open < 0) luaL_error(ms->L, "invalid pattern capture");
  ms->capture[open].length = s - ms->capture[open].start;
  const char* r = Match(ms, s, p);
  if (!r) ms->capture[open].length = kCaptureUnfinished;
  return r;
}

// Back reference: "%1" is index 0, while "%0" gives -1 and raises the error, as does a capture not
// yet closed.
const char* MatchCapture(MatchState* ms, const char* s, int digit) {
  int l = digit - '1';
  if (l < 0 || l >= ms->level || ms->capture[l].length == kCaptureUnfinished)
    luaL_error(ms->L, "invalid capture index");
  size_t length = static_cast<size_t>(ms->capture[l].length);
  // The length test comes first, so memcmp stays inside the subject. A position capture's -2 has
  // become a huge size and fails here.
  if (static_cast<size_t>(ms->subjectEnd - s) >= length && std::memcmp(ms->capture[l].start, s, length) == 0)
    return s + length;
  return nullptr;
}

// The match of pattern `p` at `s`: its end, or null.
const char* DoMatch(MatchState* ms, const char* s, const char* p) {
  // Items with nothing to try again advance `s` and `p` and loop. Recursion happens only for
  // captures and repetitions, so a long run of plain bytes does not use up the depth limit.
  for (;;) {
    Step(ms);
    switch (*p) {
      case '(':
        if (p[1] == ')') return StartCapture(ms, s, p + 2, kCapturePosition);
        return StartCapture(ms, s, p + 1, kCaptureUnfinished);
      case ')':
        return EndCapture(ms, s, p + 1);
      case '\0':
        return s;
      case '$':
        // "$" is an anchor only as the last pattern byte; elsewhere it is matched as an ordinary
        // byte below.
        if (p[1] == '\0') return s == ms->subjectEnd ? s : nullptr;
        break;
      case '%':
        if (p[1] == 'b') {
          s = MatchBalance(ms, s, p + 2);
          if (!s) return nullptr;
          // Skips "%b" and its two delimiters; MatchBalance has checked that both exist.
          p += 4;
          continue;
        }
        if (p[1] == 'f') {
          p += 2;
          if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
          const char* next = ClassEnd(ms, p);
          // Frontier: the previous byte must be outside the set and the current one inside. Both
          // ends of the subject count as a zero byte, so "%f[%w]" matches at the start of "hi".
          int previous = s == ms->subject ? 0 : At(s - 1);
          if (MatchBracket(previous, p, next - 1) || !MatchBracket(ByteAt(ms, s), p, next - 1)) return nullptr;
          p = next;
          continue;
        }
        if (InRange(At(p + 1), '0', '9')) {
          s = MatchCapture(ms, s, At(p + 1));
          if (!s) return nullptr;
          p += 2;
          continue;
        }
        break;
      default:
        break;
    }
    // A single-byte class with its repetition.
    const char* classEnd = ClassEnd(ms, p);
    // At the end of the subject `m` is false, so only items that may match nothing ("?", "*", "-")
    // can go on.
    bool m = s < ms->subjectEnd && SingleMatch(At(s), p, classEnd);
    switch (*classEnd) {
      case '?': {
        // Tries with the byte taken first; if that fails, the loop continues without it and
        // without another recursion level.
        const char* r = m ? Match(ms, s + 1, classEnd + 1) : nullptr;
        if (r) return r;
        p = classEnd + 1;
        continue;
      }
      case '*':
        return MaxExpand(ms, s, p, classEnd);
      case '+':
        return m ? MaxExpand(ms, s + 1, p, classEnd) : nullptr;
      case '-':
        return MinExpand(ms, s, p, classEnd);
      default:
        if (!m) return nullptr;
        ++s;
        p = classEnd;
        continue;
    }
  }
}

// All recursion passes through here, so the depth limit bounds the C stack a pattern can use.
const char* Match(MatchState* ms, const char* s, const char* p) {
  if (++ms->depth > kMaxDepth) luaL_error(ms->L, "pattern too complex");
  const char* r = DoMatch(ms, s, p);
  --ms->depth;
  return r;
}

// ---- Captures --------------------------------------------------------------------

void PushCapture(MatchState* ms, int i, const char* s, const char* e) {
  // Index 0 without any capture means the whole match, which is why "%1" in a gsub replacement
  // works for a pattern with no parentheses.
  if (i >= ms->level) {
    if (i != 0) luaL_error(ms->L, "invalid capture index");
    lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));  // the whole match
    return;
  }
  ptrdiff_t length = ms->capture[i].length;
  if (length == kCaptureUnfinished) luaL_error(ms->L, "unfinished capture");
  if (length == kCapturePosition)
    lua_pushinteger(ms->L, ms->capture[i].start - ms->subject + 1);
  else
    lua_pushlstring(ms->L, ms->capture[i].start, static_cast<size_t>(length));
}

// With `s` null only the captures (find), otherwise the whole match when there are none.
int PushCaptures(MatchState* ms, const char* s, const char* e) {
  int n = (ms->level == 0 && s) ? 1 : ms->level;
  // Up to 32 captures can exceed the stack slots Lua guarantees to a C function.
  luaL_checkstack(ms->L, n, "too many captures");
  for (int i = 0; i < n; ++i) PushCapture(ms, i, s, e);
  return n;
}

// ---- The library functions ---------------------------------------------------------

bool HasSpecials(const char* p, size_t length) {
  // Runs over the full length, zero bytes included. They are skipped because strchr would find its
  // own terminator for them.
  for (size_t i = 0; i < length; ++i)
    if (p[i] && std::strchr("^$*+?.([%-", p[i])) return true;
  return false;
}

// Turns Lua's 1-based, possibly negative start into an offset within 0 to length. With length 5,
// -2 becomes 4 and then offset 3; 0 gives offset 0; 9 gives 5.
size_t StartOffset(lua_State* L, int arg, size_t length) {
  lua_Integer init = luaL_optinteger(L, arg, 1);
  if (init < 0) init += static_cast<lua_Integer>(length) + 1;
  if (init < 1) init = 1;
  return init - 1 > static_cast<lua_Integer>(length) ? length : static_cast<size_t>(init - 1);
}

int FindOrMatch(lua_State* L, bool find) {
  size_t length = 0, patternLength = 0;
  const char* s = luaL_checklstring(L, 1, &length);
  const char* p = luaL_checklstring(L, 2, &patternLength);
  size_t init = StartOffset(L, 3, length);
  if (find && (lua_toboolean(L, 4) || !HasSpecials(p, patternLength))) {
    // Plain search: memmem is linear in the subject.
    const void* at = patternLength ? memmem(s + init, length - init, p, patternLength) : s + init;
    if (!at) {
      lua_pushnil(L);
      return 1;
    }
    ptrdiff_t start = static_cast<const char*>(at) - s;
    // Lua positions are 1-based with an inclusive end: "l" in "hello" is at offset 2 and gives 3
    // and 3. An empty pattern gives an end one below the start.
    lua_pushinteger(L, start + 1);
    lua_pushinteger(L, start + static_cast<ptrdiff_t>(patternLength));
    return 2;
  }
  MatchState ms;
  Begin(&ms, L, s, length);
  bool anchor = *p == '^';
  if (anchor) ++p;
  const char* from = s + init;
  // Tries every start up to and including the end of the subject, so an empty subject or a match
  // of nothing at the end works. An anchored pattern gets one try.
  do {
    ms.level = 0;
    ms.depth = 0;
    if (const char* e = Match(&ms, from, p)) {
      ChargeRest(&ms);
      if (!find) return PushCaptures(&ms, from, e);
      lua_pushinteger(L, from - s + 1);
      // The offset just past the match equals the 1-based position of its last byte, so nothing is
      // added.
      lua_pushinteger(L, e - s);
      return PushCaptures(&ms, nullptr, nullptr) + 2;
    }
  } while (from++ < ms.subjectEnd && !anchor);
  ChargeRest(&ms);
  lua_pushnil(L);
  return 1;
}

int BoundedFind(lua_State* L) { return FindOrMatch(L, true); }
int BoundedMatch(lua_State* L) { return FindOrMatch(L, false); }

// Upvalues: the subject, the pattern, the offset of the next search.
int GmatchNext(lua_State* L) {
  size_t length = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  MatchState ms;
  Begin(&ms, L, s, length);
  // Also tries the end position. For "%a*" on "ab" the first call gives "ab" and stores 2, the
  // second gives an empty match there and stores 3, and the third finds no start left.
  for (const char* from = s + lua_tointeger(L, lua_upvalueindex(3)); from <= ms.subjectEnd; ++from) {
    ms.level = 0;
    ms.depth = 0;
    if (const char* e = Match(&ms, from, p)) {
      ChargeRest(&ms);
      lua_Integer next = e - s;
      if (e == from) ++next;  // an empty match moves on by one
      lua_pushinteger(L, next);
      lua_replace(L, lua_upvalueindex(3));
      return PushCaptures(&ms, from, e);
    }
  }
  ChargeRest(&ms);
  // No results make the iterator return nil, which ends a Lua for loop.
  return 0;
}

int BoundedGmatch(lua_State* L) {
  // These checks also turn number arguments into strings in place, so GmatchNext finds strings in
  // its upvalues.
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  // Drops extra arguments so that exactly the subject, the pattern and the offset become the three
  // upvalues.
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchNext, 3);
  return 1;
}

void AddReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  size_t length = 0;
  const char* text = lua_tolstring(ms->L, 3, &length);
  for (size_t i = 0; i < length; ++i) {
    // Counts the replacement's bytes as well, since a long replacement used for many matches can
    // cost more than the matching.
    Step(ms);
    if (text[i] != '%') {
      luaL_addchar(b, text[i]);
      continue;
    }
    ++i;  // a "%" at the very end stands for the string's zero byte, as in Lua 5.1
    if (!InRange(At(text + i), '0', '9')) {
      luaL_addchar(b, text[i]);
    } else if (text[i] == '0') {
      luaL_addlstring(b, s, static_cast<size_t>(e - s));
    } else {
      PushCapture(ms, text[i] - '1', s, e);
      luaL_addvalue(b);
    }
  }
}

// The buffer may keep pieces on the Lua stack, so the replacement is read by its absolute index 3,
// and each branch leaves its value on top, where luaL_addvalue needs it.
void AddReplacement(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  lua_State* L = ms->L;
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      AddReplacementText(ms, b, s, e);
      return;
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = PushCaptures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    default:  // a table
      // The key is the first capture, or the whole match when there is none.
      PushCapture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, static_cast<size_t>(e - s));  // the match stays
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int BoundedGsub(lua_State* L) {
  size_t length = 0;
  const char* s = luaL_checklstring(L, 1, &length);
  const char* p = luaL_checkstring(L, 2);
  int type = lua_type(L, 3);
  // The default allows one match at each byte and one at the end, the most this loop can make.
  lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
  luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                "string/function/table expected");
  bool anchor = *p == '^';
  if (anchor) ++p;
  MatchState ms;
  Begin(&ms, L, s, length);
  luaL_Buffer b;
  // From here on the buffer may use the stack top, so the arguments are checked before.
  luaL_buffinit(L, &b);
  lua_Integer n = 0;
  const char* from = s;
  // A match of nothing is replaced and then one subject byte is copied, so the loop moves on: "ab"
  // with "x*" and "-" gives "-a-b-" and the count 3.
  while (n < most) {
    ms.level = 0;
    ms.depth = 0;
    const char* e = Match(&ms, from, p);
    if (e) {
      ++n;
      AddReplacement(&ms, &b, from, e);
    }
    if (e && e > from)
      from = e;
    else if (from < ms.subjectEnd)
      luaL_addchar(&b, *from++);
    else
      break;
    if (anchor) break;
  }
  ChargeRest(&ms);
  // Adds what was not searched after the count limit or an anchored try; it is empty when the loop
  // reached the end.
  luaL_addlstring(&b, from, static_cast<size_t>(ms.subjectEnd - from));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

}  // namespace

void InstallBoundedPatterns(lua_State* L) {
  const luaL_Reg functions[] = {
      {"find", BoundedFind}, {"match", BoundedMatch}, {"gmatch", BoundedGmatch}, {"gsub", BoundedGsub}};
  for (const luaL_Reg& f : functions) {
    // The function sits above the table until setfield pops it, hence the index -2; the table is
    // on top again for the next one.
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
}
