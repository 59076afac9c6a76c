#include "package/lz_library.h"

#include <cstring>
#include <string>

#include "platform/files.h"

namespace package {

LzLibrary::~LzLibrary() { Unload(); }

bool LzLibrary::TryLoad(const char* path) {
  platform::ModuleHandle module = platform::LoadLibraryA(path);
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
  OfStruct of;
  // A failed open gives a negative error value. The library's copy takes an
  // unusable source like an empty file and reports success, so each open is
  // checked here; nothing is created when the source cannot be opened.
  const int in = lzOpenFile_(src, &of, kOfRead);
  if (in < 0) return false;
  const int out = lzOpenFile_(dst, &of, kOfCreate);
  if (out < 0) {
    lzClose_(in);
    return false;
  }
  const long copied = lzCopy_(in, out);
  lzClose_(in);
  lzClose_(out);
  return copied >= 0;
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
