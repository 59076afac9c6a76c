// Libraries loaded at run time: the system's expansion library, kernel32's
// Wow64 functions and the installed suite's own libraries.
#pragma once

#include "platform/scoped_handle.h"
#include "platform/types.h"

// The calling convention of the Windows API and of the libraries the updater
// calls through GetProcAddress. Only the win32 build has one.
#if defined(_WIN32) && !defined(_WIN64)
#define UPD_WINAPI __stdcall
#define UPD_CDECL __cdecl
#else
#define UPD_WINAPI
#define UPD_CDECL
#endif

namespace platform {

// An exported function as GetProcAddress returns it; callers cast it to the
// export's real type.
using FarProc = void (*)();

// Loads a library by path or by plain name (the system's search order);
// null with a last error when it cannot be loaded.
ModuleHandle LoadLibraryA(const char* path);
// Releases one load of a library.
bool FreeLibrary(ModuleHandle module);
// Returns an export of a loaded library by name, or null.
FarProc GetProcAddress(ModuleHandle module, const char* name);

struct LibraryTraits {
  using Value = ModuleHandle;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value v) { return v != nullptr; }
  static bool Close(Value v) { return FreeLibrary(v); }
};
// A loaded library, released when it goes out of scope.
using LibraryHandle = ScopedHandle<LibraryTraits>;

// Returns export name of module as a function of type Fn, or null.
template <class Fn>
Fn GetProc(ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace platform
