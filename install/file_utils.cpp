#include "install/file_utils.h"

#include "platform/error.h"
#include "platform/files.h"

namespace install {

using namespace platform;

bool FileExists(const char* path) {
  if (!path) return false;
  const Dword attributes = GetFileAttributesA(path);
  return attributes != kInvalidFileAttributes && !(attributes & kAttrDirectory);
}

std::uint32_t GetFileSize32(const char* path) {
  if (!path) return 0;
  FileHandle file = CreateFileA(path, 0, kFileShareRead, kOpenExisting, kAttrNormal);
  if (!file) return 0;
  Dword high = 0;
  SetLastError(err::kSuccess);
  const Dword low = GetFileSize(file, &high);
  // 0xFFFFFFFF is also the low half of a real size; only the error tells.
  if (low == 0xFFFFFFFFu && GetLastError() != err::kSuccess) return 0;
  return low;
}

bool GetFileTimes(const char* path, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  if (!path) return false;
  FileHandle file = CreateFileA(path, kGenericRead, 0, kOpenExisting, kAttrNormal);
  if (!file) return false;
  return GetFileTime(file, creation, lastAccess, lastWrite);
}

bool SetFileTimes(const char* path, const FileTime* time) {
  if (!path || !time) return false;
  FileHandle file = CreateFileA(path, kGenericWrite, 0, kOpenExisting, kAttrNormal);
  if (!file) return false;
  return SetFileTime(file, time, time, time);
}

bool IsFileLocked(const char* path) {
  if (!FileExists(path)) return false;
  FileHandle file = CreateFileA(path, kGenericWrite, 0, kOpenExisting, kAttrNormal);
  return !file.IsValid();
}

bool IsFileHeldOpen(const char* path) {
  if (!FileExists(path)) return false;
  {
    FileHandle file = CreateFileA(path, kGenericWrite, 0, kOpenExisting, kAttrNormal);
    if (file) return false;
    if (GetLastError() == err::kSharingViolation) return true;
  }
  // Refused for another reason (a read-only file): whether someone holds it
  // shows in the same open for reading, which its attributes allow.
  FileHandle file = CreateFileA(path, kGenericRead, 0, kOpenExisting, kAttrNormal);
  return !file && GetLastError() == err::kSharingViolation;
}

}  // namespace install
