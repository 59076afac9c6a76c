#include "install/wow64_api.h"

#include <utility>

#include "install/library_folder.h"
#include "platform/redirection_record.h"

namespace install {

platform::ModuleHandle Wow64Api::Load(const char* path) {
  Unload();
  if (!path) return nullptr;
  platform::LibraryHandle library = LoadLibraryFromItsFolder(path);
  if (!library) return nullptr;
  auto isWow64 = platform::GetProc<platform::IsWow64ProcessFn>(library.Get(), "IsWow64Process");
  auto enable = platform::GetProc<platform::Wow64EnableWow64FsRedirectionFn>(
      library.Get(), "Wow64EnableWow64FsRedirection");
  if (!isWow64 || !enable) return nullptr;  // the handle frees the library
  library_ = std::move(library);
  isWow64Process_ = isWow64;
  enableRedirection_ = enable;
  return library_.Get();
}

bool Wow64Api::QueryIsWow64(platform::RawHandle process, int* wow64) const {
  if (!isWow64Process_ || !wow64) return false;
  return isWow64Process_(process, wow64) != 0;
}

bool Wow64Api::SetFsRedirection(bool enable) const {
  if (!enableRedirection_) return false;
  return enableRedirection_(enable ? 1 : 0) != 0;
}

void Wow64Api::Unload() {
  isWow64Process_ = nullptr;
  enableRedirection_ = nullptr;
  library_.Reset();
}

RedirectionScope::RedirectionScope() {
  platform::RedirectionRecord& record = platform::ThreadRedirection();
  if (record.depth++ > 0) {
    // An outer scope has switched (or tried to switch) already.
    active_ = record.switchedOffBy != nullptr;
    return;
  }
  if (api_.Load("kernel32.dll")) active_ = api_.SetFsRedirection(false);
  if (active_) record.switchedOffBy = api_.RedirectionSwitch();
}

RedirectionScope::~RedirectionScope() {
  platform::RedirectionRecord& record = platform::ThreadRedirection();
  if (--record.depth > 0) return;  // an outer scope still wants it off
  record.switchedOffBy = nullptr;
  // Switched back on whatever the first call answered, as the pattern asks;
  // on a 32-bit system both calls are refused and change nothing.
  if (api_.IsLoaded()) api_.SetFsRedirection(true);
}

}  // namespace install
