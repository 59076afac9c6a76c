#include "package/profile_reader.h"

#include "platform/profile.h"
#include "platform/types.h"

namespace package {

ProfileReader::ProfileReader(const char* path) : path_(path ? path : "") {
  usable_ = path_.size() < platform::kMaxPath;
}

ProfileReader::~ProfileReader() = default;

int ProfileReader::GetInt(const char* section, const char* key, int defaultValue) const {
  if (!section || !key || !usable_) return defaultValue;
  return static_cast<int>(platform::GetPrivateProfileIntA(section, key, defaultValue, path_.c_str()));
}

int ProfileReader::GetString(const char* section, const char* key, char* out, int size) const {
  if (!section || !key || !out) return 0;
  if (size <= 0) return 0;
  if (!usable_) {
    out[0] = 0;
    return 0;
  }
  return static_cast<int>(platform::GetPrivateProfileStringA(
      section, key, "", out, static_cast<platform::Dword>(size), path_.c_str()));
}

}  // namespace package
