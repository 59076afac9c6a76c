// Files, folders and their attributes and times.
#pragma once

#include <cstdint>

#include "platform/scoped_handle.h"
#include "platform/types.h"

namespace platform {

struct FileHandleTraits {
  using Value = RawHandle;
  static Value Invalid() { return kInvalidHandle; }
  static bool IsValid(Value v) { return v != kInvalidHandle && v != nullptr; }
  static bool Close(Value v);
};
// An open file; closed when it goes out of scope.
using FileHandle = ScopedHandle<FileHandleTraits>;

// Opens or creates a file (CreateFileA without security attributes or template).
// Returns an invalid handle on failure and sets the last error.
FileHandle CreateFileA(const char* path, Dword access, Dword shareMode, Dword disposition,
                       Dword flagsAndAttributes);
// Writes size bytes at the file pointer; true when the call succeeded.
bool WriteFile(const FileHandle& file, const void* data, Dword size, Dword* written);
// Reads up to size bytes at the file pointer; true when the call succeeded
// (a read at the end of the file succeeds with 0 bytes).
bool ReadFile(const FileHandle& file, void* data, Dword size, Dword* read);
// Returns the low 32 bits of the file's size and stores the high half in *high
// when given; 0xFFFFFFFF with a last error on failure.
Dword GetFileSize(const FileHandle& file, Dword* high);
// Reads the three file times; any pointer may be null.
bool GetFileTime(const FileHandle& file, FileTime* creation, FileTime* lastAccess,
                 FileTime* lastWrite);
// Sets the file times that are given (null ones stay as they are).
bool SetFileTime(const FileHandle& file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite);

// Compares two file times as unsigned 64-bit counts: -1 when a is earlier
// than b, 0 when they are equal, 1 when a is later. Both must point to times.
long CompareFileTime(const FileTime* a, const FileTime* b);

// Returns the attributes of a file or folder, or kInvalidFileAttributes.
Dword GetFileAttributesA(const char* path);
// Replaces the attributes of a file or folder.
bool SetFileAttributesA(const char* path, Dword attributes);
// Deletes a file (not a folder); fails for read-only files and open files
// that were not opened with delete sharing. A file open with delete sharing
// is deleted once its last handle is closed; until then its name stays
// taken, so nothing can be created or moved in under it.
bool DeleteFileA(const char* path);
// Creates one folder level; fails when it exists or its parent does not.
bool CreateDirectoryA(const char* path);
// Removes an empty folder.
bool RemoveDirectoryA(const char* path);
// Renames or moves a file or folder (a file also to another volume); fails
// with err::kAlreadyExists when the destination exists, and with
// err::kSharingViolation when another handle on the file (another program's
// too) does not share deletion. Handles that do share it keep the file
// under its new name.
bool MoveFileA(const char* from, const char* to);

// Reports the space of the volume that holds folder (an existing folder;
// null for the current directory's volume): the free bytes the caller may
// use, the volume's size and its free bytes in all; any output may be null.
// false with the last error when folder is missing (err::kFileNotFound,
// err::kPathNotFound) or is a file (err::kDirectory).
bool GetDiskFreeSpaceExA(const char* folder, std::uint64_t* freeToCaller, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes);

// Copies the temporary folder (ending in "\") into buffer; returns its length,
// or the size needed when the buffer is too small, or 0 on failure.
Dword GetTempPathA(Dword size, char* buffer);
// Makes a unique file name in folder with the first three characters of
// prefix; with unique 0 the file is created empty. Writes up to 260 bytes to
// out. Returns the number used, 0 on failure.
unsigned GetTempFileNameA(const char* folder, const char* prefix, unsigned unique, char* out);
// Copies the system folder (no trailing "\") into buffer; returns the length,
// the size needed when the buffer is too small, or 0 on failure.
unsigned GetSystemDirectoryA(char* buffer, unsigned size);
// Copies the current directory into buffer; returns as GetSystemDirectoryA.
Dword GetCurrentDirectoryA(Dword size, char* buffer);
// Makes path the current directory.
bool SetCurrentDirectoryA(const char* path);

}  // namespace platform
