#include <string>
#include <string_view>

#include "platform/profile.h"
#include "platform/sim/file_system.h"
#include "platform/sim/machine.h"
#include "platform/sim/profile_file.h"

namespace platform {

namespace {

// Returns the bytes of the profile file: a path without a folder names a file
// of the Windows folder, as the system's profile functions take it. A file
// that does not exist reads as empty, so every lookup gives its default.
std::string_view ProfileBytes(const char* path) {
  if (!path) return {};
  sim::Machine& m = sim::Current();
  std::string p = path;
  if (p.find('\\') == std::string::npos && p.find('/') == std::string::npos)
    p = sim::FileSystem::ParentOf(m.systemDirectory) + "\\" + p;
  const sim::FsNode* node = m.files.Find(p);
  if (!node || node->directory) return {};
  return std::string_view(reinterpret_cast<const char*>(node->data->data()), node->data->size());
}

}  // namespace

Dword GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, Dword size, const char* path) {
  return sim::ProfileGetString(ProfileBytes(path), section, key, defaultValue, out, size);
}

unsigned GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* path) {
  return sim::ProfileGetInt(ProfileBytes(path), section, key, defaultValue);
}

}  // namespace platform
