// Monitors' EDID blocks: read from the X server's RandR output property
// "EDID" (as the driver publishes it), and the two things the layer reports
// from them: the model id (PNP manufacturer letters + product code) and the
// monitor name descriptor.
#include "win32/user/Edid.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "win32/user/Displays.h"
#include "win32/user/XErrors.h"

namespace qmdisplay {

bool ParseEdid(const uint8_t* e, size_t size, EdidInfo* out) {
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!e || size < 128 || std::memcmp(e, kHeader, 8) != 0) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + e[i]);
  if (sum != 0) return false;
  // Three letters of five bits each ('A' is 1), big-endian; the product code little-endian.
  const unsigned id = (unsigned)e[8] << 8 | e[9];
  char letters[4] = {static_cast<char>('A' - 1 + (id >> 10 & 31)), static_cast<char>('A' - 1 + (id >> 5 & 31)),
                     static_cast<char>('A' - 1 + (id & 31)), 0};
  for (int i = 0; i < 3; ++i)
    if (letters[i] < 'A' || letters[i] > 'Z') return false;
  char model[16];
  std::snprintf(model, sizeof model, "%s%04X", letters, (unsigned)e[10] | (unsigned)e[11] << 8);
  out->model = model;
  out->name.clear();
  // Display descriptors: 18 bytes each from 54; tag 0xFC holds up to 13
  // characters, ended by a line feed and padded with spaces.
  for (size_t d = 54; d + 18 <= 126; d += 18) {
    if (e[d] != 0 || e[d + 1] != 0 || e[d + 3] != 0xFC) continue;
    std::string name;
    for (size_t i = d + 5; i < d + 18 && e[i] != 0x0A; ++i)
      if (e[i] >= 0x20 && e[i] < 0x7F) name.push_back(static_cast<char>(e[i]));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out->name = name;
    break;
  }
  return true;
}

namespace {

Display* Connection() {
  static Display* d = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { d = XOpenDisplay(nullptr); });
  return d;
}

// The EDID of the connected output whose CRTC covers `bounds` (or the only
// connected output).
bool ReadEdid(Display* d, const SDL_Rect& bounds, std::vector<uint8_t>* edid) {
  int event = 0, error = 0;
  if (!XRRQueryExtension(d, &event, &error)) return false;
  qmuser::XErrorTrap trap(d);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  if (!res) return false;
  const Atom property = XInternAtom(d, "EDID", False);
  std::vector<RROutput> connected, matching;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
    if (!info) continue;
    if (info->connection == RR_Connected) {
      connected.push_back(res->outputs[i]);
      if (info->crtc) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, info->crtc)) {
          if (crtc->x == bounds.x && crtc->y == bounds.y && (int)crtc->width == bounds.w &&
              (int)crtc->height == bounds.h)
            matching.push_back(res->outputs[i]);
          XRRFreeCrtcInfo(crtc);
        }
      }
    }
    XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(res);
  const std::vector<RROutput>& candidates = !matching.empty() ? matching : connected;
  if (candidates.empty() || (matching.empty() && connected.size() != 1)) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(d, candidates[0], property, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
      data && format == 8)
    edid->assign(data, data + count);
  if (data) XFree(data);
  return !trap.Failed() && !edid->empty();
}

}  // namespace

bool DisplayEdid(int index, EdidInfo* out) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0 || index < 0 || index >= Count()) return false;
  Display* d = Connection();
  SDL_Rect bounds{};
  if (!d || qmheadless::Bounds(Source(index), &bounds) != 0) return false;
  std::vector<uint8_t> edid;
  return ReadEdid(d, bounds, &edid) && ParseEdid(edid.data(), edid.size(), out);
}

}  // namespace qmdisplay
