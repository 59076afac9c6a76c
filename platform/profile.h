// Profile (INI) files read through the system's profile functions.
#pragma once

#include "platform/types.h"

namespace platform {

// Copies the value of key in section of the profile file at path into out,
// cut to size - 1 bytes and terminated; defaultValue when there is none.
// Returns the number of bytes copied without the terminator.
Dword GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, Dword size, const char* path);
// Returns the value of key in section read as a decimal number into 32 bits,
// or defaultValue when there is none.
unsigned GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* path);

}  // namespace platform
