/*
 * Hands module loading, unloading and symbol lookup to Windows, casting the opaque ModuleHandle to
 * HMODULE; the static_assert keeps OfStruct and the open flags identical to their Windows forms.
 */
#include "platform/library.h"
#include "platform/lz32.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(sizeof(OfStruct) == sizeof(OFSTRUCT) && kOfRead == OF_READ && kOfCreate == OF_CREATE);

ModuleHandle LoadLibraryA(const char* path) { return ::LoadLibraryA(path); }

bool FreeLibrary(ModuleHandle module) {
  return ::FreeLibrary(static_cast<HMODULE>(module)) != FALSE;
}

FarProc GetProcAddress(ModuleHandle module, const char* name) {
  // Null when the name is not exported.
  return reinterpret_cast<FarProc>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace platform
