// The program's own resources and those of loaded modules.
#pragma once

#include "platform/types.h"

namespace platform {

using ResourceInfo = void*;
using ResourceData = void*;
using IconHandle = void*;

// Returns the module of the running program for a null name, or a loaded
// module by name; null when none.
ModuleHandle GetModuleHandleA(const char* name);
// Finds a resource by name and type (ids through MakeIntResource, names
// without regard to case). Returns null when there is none.
ResourceInfo FindResourceA(ModuleHandle module, const char* name, const char* type);
// Returns the size in bytes of a found resource, 0 on failure.
Dword SizeofResource(ModuleHandle module, ResourceInfo info);
// Loads a found resource; null on failure.
ResourceData LoadResource(ModuleHandle module, ResourceInfo info);
// Returns the first byte of a loaded resource; null on failure.
const void* LockResource(ResourceData data);

// Loads an icon resource of the module; null when it has none of that name.
IconHandle LoadIconA(ModuleHandle module, const char* name);
// Copies string id of the string table into buffer in the system's ANSI code
// page, cut to size - 1 bytes and terminated. Returns the number of bytes
// copied, 0 when the string does not exist.
int LoadStringA(ModuleHandle module, unsigned id, char* buffer, int size);

}  // namespace platform
