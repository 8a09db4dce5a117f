// Window geometry for the dialog layer's own windows, used while no window
// layer is linked in; the window layer's definitions take precedence.
#include <windows.h>

#include <gtk/gtk.h>

__attribute__((weak)) BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  return QmDialogWindowRect(window, rect) ? TRUE : FALSE;
}

__attribute__((weak)) BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int, int, UINT flags) {
  if (flags & SWP_NOMOVE) return QmIsDialogWindow(window) ? TRUE : FALSE;
  return QmDialogMoveWindow(window, x, y) ? TRUE : FALSE;
}

__attribute__((weak)) int WINAPI GetSystemMetrics(int index) {
  if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || QmDialogsHeadless()) return 0;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return 0;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return index == SM_CXSCREEN ? r.width : r.height;
}
