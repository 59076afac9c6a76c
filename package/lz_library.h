// The system's expansion library, "LZ32.DLL", loaded at run time: it turns a
// payload file in the SZDD format back into the file to install.
#pragma once

#include <cstdint>

#include "platform/library.h"
#include "platform/lz32.h"
#include "platform/types.h"

namespace package {

// What the start of a file says about the size its expansion must have.
struct ExpectedSize {
  bool readable = false;  // false: unreadable, a header cut short, or an SZDD mode the library cannot expand
  bool known = false;     // true: an SZDD file, whose expansion must be exactly size bytes
  std::uint32_t size = 0;
};

// Reads the head of the file at source: the header's size for an SZDD file;
// readable but not known for a plain file (the library copies those as they
// are); not readable otherwise.
ExpectedSize ReadExpectedSize(const char* source);

class LzLibrary {
 public:
  using LzStartFn = platform::lz32::LzStartFn;
  using LzDoneFn = platform::lz32::LzDoneFn;
  using CopyLzFileFn = platform::lz32::CopyLzFileFn;
  using LzCopyFn = platform::lz32::LzCopyFn;
  using LzInitFn = platform::lz32::LzInitFn;
  using GetExpandedNameAFn = platform::lz32::GetExpandedNameAFn;
  using LzOpenFileAFn = platform::lz32::LzOpenFileAFn;
  using LzSeekFn = platform::lz32::LzSeekFn;
  using LzReadFn = platform::lz32::LzReadFn;
  using LzCloseFn = platform::lz32::LzCloseFn;

  LzLibrary() = default;
  virtual ~LzLibrary();
  LzLibrary(const LzLibrary&) = delete;
  LzLibrary& operator=(const LzLibrary&) = delete;

  // Loads the library unless it is loaded: first from the system folder,
  // then by its plain name, each time with file-system redirection on (a
  // redirection scope may have it off), so that a 32-bit program on a 64-bit
  // system gets the 32-bit library. Returns true when it is loaded afterwards, that
  // is when a candidate offered all of LZCopy, LZInit, GetExpandedNameA,
  // LZOpenFileA, LZSeek, LZRead and LZClose.
  bool EnsureLoaded();
  // Expands the SZDD file at source into a new file at destination (created
  // or truncated). Returns true when the library's copy reported no error.
  // A destination may be left partly written on failure; the caller deletes
  // it. Paths that do not fit the library's 260-byte buffers are refused.
  bool ExpandFile(const char* destination, const char* source);
  // Releases the library and forgets every entry point.
  void Unload();
  // true when the library is loaded.
  bool IsLoaded() const { return module_ != nullptr; }

 private:
  // Loads one candidate path; true when it had every required entry point.
  bool TryLoad(const char* path);

  platform::ModuleHandle module_ = nullptr;
  LzStartFn lzStart_ = nullptr;
  LzDoneFn lzDone_ = nullptr;
  CopyLzFileFn copyLzFile_ = nullptr;
  LzCopyFn lzCopy_ = nullptr;
  LzInitFn lzInit_ = nullptr;
  GetExpandedNameAFn getExpandedName_ = nullptr;
  LzOpenFileAFn lzOpenFile_ = nullptr;
  LzSeekFn lzSeek_ = nullptr;
  LzReadFn lzRead_ = nullptr;
  LzCloseFn lzClose_ = nullptr;
};

}  // namespace package
