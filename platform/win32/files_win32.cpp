/*
 * Maps the portable file layer onto the Win32 file calls: each function hands its arguments to the
 * Windows function of the same name and turns BOOL into bool. The static_asserts stop the build if
 * a portable constant or error code differs from its <windows.h> value, so these values can be
 * passed through unchanged. FileTime and FILETIME are converted field by field through the two
 * helpers. Where a caller gives a null output pointer, the value is read into a local and dropped.
 */
#include "platform/error.h"
#include "platform/files.h"
#include "platform/win32/windows_support.h"

namespace platform {

// A mismatch here stops the build instead of handing Windows a wrong flag at run time.
static_assert(kGenericRead == GENERIC_READ && kGenericWrite == GENERIC_WRITE && kDelete == DELETE);
static_assert(kFileShareRead == FILE_SHARE_READ && kFileShareWrite == FILE_SHARE_WRITE &&
              kFileShareDelete == FILE_SHARE_DELETE);
static_assert(kCreateNew == CREATE_NEW && kCreateAlways == CREATE_ALWAYS &&
              kOpenExisting == OPEN_EXISTING && kOpenAlways == OPEN_ALWAYS &&
              kTruncateExisting == TRUNCATE_EXISTING);
static_assert(kAttrReadOnly == FILE_ATTRIBUTE_READONLY && kAttrHidden == FILE_ATTRIBUTE_HIDDEN &&
              kAttrSystem == FILE_ATTRIBUTE_SYSTEM && kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              kAttrArchive == FILE_ATTRIBUTE_ARCHIVE && kAttrNormal == FILE_ATTRIBUTE_NORMAL &&
              kAttrTemporary == FILE_ATTRIBUTE_TEMPORARY);
static_assert(kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES && kMaxPath == MAX_PATH);
static_assert(err::kFileNotFound == ERROR_FILE_NOT_FOUND &&
              err::kPathNotFound == ERROR_PATH_NOT_FOUND &&
              err::kAccessDenied == ERROR_ACCESS_DENIED &&
              err::kSharingViolation == ERROR_SHARING_VIOLATION &&
              err::kFileExists == ERROR_FILE_EXISTS && err::kAlreadyExists == ERROR_ALREADY_EXISTS &&
              err::kDirNotEmpty == ERROR_DIR_NOT_EMPTY &&
              err::kResourceNameNotFound == ERROR_RESOURCE_NAME_NOT_FOUND &&
              err::kResourceTypeNotFound == ERROR_RESOURCE_TYPE_NOT_FOUND &&
              err::kModNotFound == ERROR_MOD_NOT_FOUND && err::kProcNotFound == ERROR_PROC_NOT_FOUND &&
              err::kMoreData == ERROR_MORE_DATA && err::kNoMoreItems == ERROR_NO_MORE_ITEMS);

namespace {
::FILETIME ToNative(const FileTime& t) {
  ::FILETIME f;
  // Both structs hold the same 100 ns count split into halves; FileTime::FromValue(0x100000005)
  // has low 5 and high 1, and both halves are copied as they are.
  f.dwLowDateTime = t.low;
  f.dwHighDateTime = t.high;
  return f;
}
FileTime FromNative(const ::FILETIME& f) { return {f.dwLowDateTime, f.dwHighDateTime}; }
}  // namespace

Dword GetLastError() { return ::GetLastError(); }
void SetLastError(Dword code) { ::SetLastError(code); }

bool FileHandleTraits::Close(Value v) { return ::CloseHandle(v) != FALSE; }

FileHandle CreateFileA(const char* path, Dword access, Dword shareMode, Dword disposition,
                       Dword flagsAndAttributes) {
  // No security attributes and no template file. On failure Windows returns INVALID_HANDLE_VALUE,
  // and that value is wrapped as it is.
  HANDLE h = ::CreateFileA(path, access, shareMode, nullptr, disposition, flagsAndAttributes,
                           nullptr);
  return FileHandle(h);
}

bool WriteFile(const FileHandle& file, const void* data, Dword size, Dword* written) {
  DWORD done = 0;
  // Synchronous write with no OVERLAPPED; the byte count is passed back even when the call fails.
  BOOL ok = ::WriteFile(file.Get(), data, size, &done, nullptr);
  if (written) *written = done;
  return ok != FALSE;
}

bool ReadFile(const FileHandle& file, void* data, Dword size, Dword* read) {
  DWORD done = 0;
  // A synchronous read at end of file succeeds with a count of 0.
  BOOL ok = ::ReadFile(file.Get(), data, size, &done, nullptr);
  if (read) *read = done;
  return ok != FALSE;
}

Dword GetFileSize(const FileHandle& file, Dword* high) {
  DWORD h = 0;
  // Returns the low 32 bits: a 5 GiB file (0x140000000) gives low 0x40000000 and *high 1. A return
  // of INVALID_FILE_SIZE can be a real size or a failure; the last error tells which.
  DWORD low = ::GetFileSize(file.Get(), &h);
  if (high) *high = h;
  return low;
}

bool GetFileTime(const FileHandle& file, FileTime* creation, FileTime* lastAccess,
                 FileTime* lastWrite) {
  ::FILETIME c{}, a{}, w{};
  // Outputs are written only after success, so on failure the caller's values stay untouched.
  if (!::GetFileTime(file.Get(), &c, &a, &w)) return false;
  if (creation) *creation = FromNative(c);
  if (lastAccess) *lastAccess = FromNative(a);
  if (lastWrite) *lastWrite = FromNative(w);
  return true;
}

bool SetFileTime(const FileHandle& file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  ::FILETIME c{}, a{}, w{};
  if (creation) c = ToNative(*creation);
  if (lastAccess) a = ToNative(*lastAccess);
  if (lastWrite) w = ToNative(*lastWrite);
  // A null time reaches Windows as null, which leaves that time of the file unchanged.
  return ::SetFileTime(file.Get(), creation ? &c : nullptr, lastAccess ? &a : nullptr,
                       lastWrite ? &w : nullptr) != FALSE;
}

// Returns -1, 0 or 1 as a is earlier than, equal to or later than b; both pointers are
// dereferenced, so neither may be null.
long CompareFileTime(const FileTime* a, const FileTime* b) {
  const ::FILETIME x = ToNative(*a);
  const ::FILETIME y = ToNative(*b);
  return ::CompareFileTime(&x, &y);
}

// kInvalidFileAttributes when the path cannot be queried.
Dword GetFileAttributesA(const char* path) { return ::GetFileAttributesA(path); }
bool SetFileAttributesA(const char* path, Dword attributes) {
  return ::SetFileAttributesA(path, attributes) != FALSE;
}
bool DeleteFileA(const char* path) { return ::DeleteFileA(path) != FALSE; }
// Fails with kAlreadyExists when the folder exists and with kPathNotFound when its parent is
// missing.
bool CreateDirectoryA(const char* path) { return ::CreateDirectoryA(path, nullptr) != FALSE; }
// Only an empty folder is removed; otherwise it fails with kDirNotEmpty.
bool RemoveDirectoryA(const char* path) { return ::RemoveDirectoryA(path) != FALSE; }
// Fails when the target already exists.
bool MoveFileA(const char* from, const char* to) { return ::MoveFileA(from, to) != FALSE; }

Dword GetTempPathA(Dword size, char* buffer) { return ::GetTempPathA(size, buffer); }
// With unique 0 Windows creates the empty file so the name is reserved; with any other value it
// only forms the name. out needs room for kMaxPath characters.
unsigned GetTempFileNameA(const char* folder, const char* prefix, unsigned unique, char* out) {
  return ::GetTempFileNameA(folder, prefix, unique, out);
}
unsigned GetSystemDirectoryA(char* buffer, unsigned size) {
  return ::GetSystemDirectoryA(buffer, size);
}
Dword GetCurrentDirectoryA(Dword size, char* buffer) {
  return ::GetCurrentDirectoryA(size, buffer);
}
bool SetCurrentDirectoryA(const char* path) { return ::SetCurrentDirectoryA(path) != FALSE; }

}  // namespace platform
