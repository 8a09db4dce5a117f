// DialogBoxParamA: the template comes from the program's resources.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Fills t from the RT_DIALOG resource. A resource that cannot be loaded and one that cannot be
// parsed set different last errors.
bool LoadTemplate(HINSTANCE instance, LPCSTR name, QmDialogTemplate* t) {
  HRSRC res = FindResourceA(instance, name, RT_DIALOG);
  HGLOBAL data = res ? LoadResource(instance, res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  // The length comes from the resource, so zero bytes inside the data do not cut it short.
  std::string text(static_cast<const char*>(bytes), SizeofResource(instance, res));
  std::string error;
  if (!QmParseDialogTemplate(text, t, &error)) {
    std::fprintf(stderr, "Dialog template cannot be used: %s\n", error.c_str());
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

// Returns -1 if the template fails to load; otherwise blocks until the dialog ends.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  QmDialogTemplate t;
  if (!LoadTemplate(instance, templateName, &t)) return -1;
  return QmDialogBoxIndirect(t, parent, proc, param);
}

