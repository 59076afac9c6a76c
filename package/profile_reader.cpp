/*
 * Wraps one INI path for lookups through the system's profile functions, serving the list's key
 * interface. String reads go through ReadProfileText, which clears the buffer and measures the
 * text itself instead of trusting the returned count.
 */
#include "package/profile_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/profile.h"
#include "platform/types.h"

namespace package {

ProfileReader::ProfileReader(const char* path) : path_(path ? path : "") {
  // A path of 259 characters still fits with its terminator; one of 260 or more marks the reader
  // unusable.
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
  return ReadProfileText(out, size, [&](char* buffer, std::uint32_t n) {
    return platform::GetPrivateProfileStringA(section, key, "", buffer, n, path_.c_str());
  });
}

int ReadProfileText(char* out, int size, const std::function<std::uint32_t(char* buffer, std::uint32_t n)>& read) {
  if (!out || size <= 0) return 0;
  std::memset(out, 0, static_cast<std::size_t>(size));
  const std::uint32_t count = read(out, static_cast<std::uint32_t>(size));
  // The count is capped at size - 1, so the last byte, kept for the terminator, is never counted
  // as text.
  const std::size_t limit = std::min<std::size_t>(count, static_cast<std::size_t>(size) - 1);
  return static_cast<int>(std::find(out, out + limit, '\0') - out);
}

}  // namespace package
