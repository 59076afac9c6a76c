/*
 * Wraps the three calls that read a file's version resource: first its size, then the block itself
 * into a caller buffer of that size, then one value inside the block by its sub-block path.
 */
#include "platform/version.h"
#include "platform/win32/windows_support.h"

namespace platform {

Dword GetFileVersionInfoSizeA(const char* path) {
  DWORD handle = 0;
  // The call requires the handle output but nothing uses it; a size of 0 means there is no version
  // resource or the call failed.
  return ::GetFileVersionInfoSizeA(path, &handle);
}

bool GetFileVersionInfoA(const char* path, Dword size, void* data) {
  return ::GetFileVersionInfoA(path, 0, size, data) != FALSE;
}

bool VerQueryValueA(const void* block, const char* subBlock, const void** value,
                    unsigned* length) {
  void* found = nullptr;
  UINT size = 0;
  // On failure, *value and *length are left as they were; on success, found points inside block
  // and stays valid only while block does.
  if (!::VerQueryValueA(block, subBlock, &found, &size)) return false;
  *value = found;
  *length = size;
  return true;
}

}  // namespace platform
