/*
 * Reads INI file values by handing each call to the Windows private-profile functions unchanged.
 */
#include "platform/profile.h"
#include "platform/win32/windows_support.h"

namespace platform {

Dword GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, Dword size, const char* path) {
  // Returns the characters copied, without the zero; a longer value is cut to size - 1.
  return ::GetPrivateProfileStringA(section, key, defaultValue, out, size, path);
}

unsigned GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* path) {
  // defaultValue is returned when the key is absent.
  return ::GetPrivateProfileIntA(section, key, defaultValue, path);
}

}  // namespace platform
