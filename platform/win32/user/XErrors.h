// Internal: the layer's Xlib error handler (XErrors.cpp). Windows of other
// programs (a screensaver host's, a preview parent) may be destroyed at any
// time; an X error on one of them must not end the process as Xlib's default
// handler would.
#pragma once

// As Xlib declares it, so this header needs no Xlib.
typedef struct _XDisplay Display;

namespace qmuser {

// Puts the layer's handler on top, again after SDL or GDK put theirs there;
// errors that are not ours to judge go on to the handlers it replaced.
void InstallXErrorHandler();

// Windows that are not ours, or ours inside them (they go with them); at most
// a few at a time.
void AddHostXWindow(unsigned long xid);
void RemoveHostXWindow(unsigned long xid);

// A host window went (its DestroyNotify came).
void NoteHostWindowGone();
// True once after a host window went: the pump then closes the program's windows.
bool TakeHostWindowGone();

// Errors of the calls on `d` between construction and Failed() (or the
// destructor) are noted instead of passed on.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* d);
  bool Failed();
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

 private:
  Display* d_;
  Display* outer_;
  int outerError_;
};

}  // namespace qmuser
