/*
 * Forwards resource lookup and loading to Windows, casting the opaque handles to HMODULE, HRSRC,
 * HINSTANCE and HGLOBAL. A resource is read in the order FindResourceA, SizeofResource,
 * LoadResource, then LockResource for a pointer to its bytes. Those bytes belong to the loaded
 * module, so nothing is freed.
 */
#include "platform/resources.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(rt::kIcon == 3 && rt::kDialog == 5 && rt::kString == 6 && rt::kGroupIcon == 14 &&
              rt::kVersion == 16);

ModuleHandle GetModuleHandleA(const char* name) { return ::GetModuleHandleA(name); }

ResourceInfo FindResourceA(ModuleHandle module, const char* name, const char* type) {
  return ::FindResourceA(static_cast<HMODULE>(module), name, type);
}

Dword SizeofResource(ModuleHandle module, ResourceInfo info) {
  return ::SizeofResource(static_cast<HMODULE>(module), static_cast<HRSRC>(info));
}

ResourceData LoadResource(ModuleHandle module, ResourceInfo info) {
  return ::LoadResource(static_cast<HMODULE>(module), static_cast<HRSRC>(info));
}

const void* LockResource(ResourceData data) { return ::LockResource(static_cast<HGLOBAL>(data)); }

IconHandle LoadIconA(ModuleHandle module, const char* name) {
  return ::LoadIconA(static_cast<HINSTANCE>(module), name);
}

// Returns the characters copied, cut to size - 1; 0 when the string id is absent.
int LoadStringA(ModuleHandle module, unsigned id, char* buffer, int size) {
  return ::LoadStringA(static_cast<HINSTANCE>(module), id, buffer, size);
}

}  // namespace platform
