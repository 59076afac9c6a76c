#include "package/lz_library.h"

#include <cstring>
#include <string>

#include "formats/szdd.h"
#include "platform/files.h"
#include "platform/redirection_record.h"

namespace package {

namespace szdd = formats::szdd;

LzLibrary::~LzLibrary() { Unload(); }

bool LzLibrary::TryLoad(const char* path) {
  platform::ModuleHandle module = nullptr;
  {
    // Loaded lazily, perhaps while a scope has redirection off: the system
    // folder must then still be the program's own, not the 64-bit one.
    platform::RedirectionOnForLoading programsOwnSystemFolder;
    module = platform::LoadLibraryA(path);
  }
  if (!module) return false;
  using platform::GetProc;
  lzStart_ = GetProc<LzStartFn>(module, "LZStart");
  lzDone_ = GetProc<LzDoneFn>(module, "LZDone");
  copyLzFile_ = GetProc<CopyLzFileFn>(module, "CopyLZFile");
  lzCopy_ = GetProc<LzCopyFn>(module, "LZCopy");
  lzInit_ = GetProc<LzInitFn>(module, "LZInit");
  getExpandedName_ = GetProc<GetExpandedNameAFn>(module, "GetExpandedNameA");
  lzOpenFile_ = GetProc<LzOpenFileAFn>(module, "LZOpenFileA");
  lzSeek_ = GetProc<LzSeekFn>(module, "LZSeek");
  lzRead_ = GetProc<LzReadFn>(module, "LZRead");
  lzClose_ = GetProc<LzCloseFn>(module, "LZClose");
  if (!lzCopy_ || !lzInit_ || !getExpandedName_ || !lzOpenFile_ || !lzSeek_ || !lzRead_ ||
      !lzClose_) {
    platform::FreeLibrary(module);
    Unload();  // nothing is held now; this forgets every entry point
    return false;
  }
  module_ = module;
  return true;
}

bool LzLibrary::EnsureLoaded() {
  if (module_) return true;
  char system[platform::kMaxPath] = {};
  const unsigned n = platform::GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return false;
  std::string path = system;
  if (path.back() != '\\') path.push_back('\\');
  path += "LZ32.DLL";
  if (TryLoad(path.c_str())) return true;
  return TryLoad("LZ32.DLL");
}

ExpectedSize ReadExpectedSize(const char* source) {
  ExpectedSize out;
  platform::FileHandle file = platform::CreateFileA(
      source, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting,
      platform::kAttrNormal);
  if (!file) return out;
  std::uint8_t head[szdd::kHeaderSize] = {};
  platform::Dword got = 0;
  if (!platform::ReadFile(file, head, sizeof head, &got)) return out;
  szdd::Header header;
  switch (szdd::ParseHeader(std::span<const std::uint8_t>(head, got), &header)) {
    case szdd::HeaderStatus::kOk:
      out.readable = true;
      out.known = true;
      out.size = header.expanded_size;
      break;
    case szdd::HeaderStatus::kBadMagic:
      out.readable = true;  // not compressed: the library copies it as it is
      break;
    default:  // a header cut short, or a mode the library cannot expand
      break;
  }
  return out;
}

bool LzLibrary::ExpandFile(const char* destination, const char* source) {
  if (!destination || !source) return false;
  if (!module_ && !EnsureLoaded()) return false;
  // The library takes paths in buffers of 260 bytes. A longer path would be
  // cut and name another file, so it is refused instead.
  char src[platform::kMaxPath];
  char dst[platform::kMaxPath];
  if (std::strlen(source) >= sizeof src || std::strlen(destination) >= sizeof dst) return false;
  std::strcpy(src, source);
  std::strcpy(dst, destination);
  // The library ignores the header's size: a payload cut short expands
  // "successfully" into a shorter file, and one of an unknown mode into an
  // empty one. The header is read here so that only a complete expansion
  // counts as one.
  const ExpectedSize expected = ReadExpectedSize(src);
  if (!expected.readable) return false;
  platform::OfStruct of;
  // A failed open gives a negative error value. The library's copy takes an
  // unusable source like an empty file and reports success, so each open is
  // checked here; nothing is created when the source cannot be opened.
  const int in = lzOpenFile_(src, &of, platform::kOfRead);
  if (in < 0) return false;
  const int out = lzOpenFile_(dst, &of, platform::kOfCreate);
  if (out < 0) {
    lzClose_(in);
    return false;
  }
  const long copied = lzCopy_(in, out);
  lzClose_(in);
  lzClose_(out);
  if (copied < 0) return false;
  return !expected.known || static_cast<std::uint64_t>(copied) == expected.size;
}

void LzLibrary::Unload() {
  if (module_) platform::FreeLibrary(module_);
  module_ = nullptr;
  lzStart_ = nullptr;
  lzDone_ = nullptr;
  copyLzFile_ = nullptr;
  lzCopy_ = nullptr;
  lzInit_ = nullptr;
  getExpandedName_ = nullptr;
  lzOpenFile_ = nullptr;
  lzSeek_ = nullptr;
  lzRead_ = nullptr;
  lzClose_ = nullptr;
}

}  // namespace package
