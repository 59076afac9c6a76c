// Read access to one profile (INI) file by section and key, through the
// system's profile functions; the reader keeps no parsed copy of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "package/update_list.h"

namespace package {

// Copies a profile text into out (size bytes) through read, which writes a
// profile function's answer into a buffer of n bytes and returns its count.
// The buffer is cleared first and the result counted only up to its first
// zero: a value cut inside a double-byte character leaves the system's
// count one past the last byte it wrote, and that byte is whatever the
// buffer held before. Returns the characters copied; 0 for a null out or
// a size of 0 or less.
int ReadProfileText(char* out, int size, const std::function<std::uint32_t(char* buffer, std::uint32_t n)>& read);

class ProfileReader : public ListKeys {
 public:
  // Remembers path (empty when null). A path that does not fit the system's
  // 260-byte path buffers is kept as unusable: every lookup then gives its
  // default rather than reading a file of a cut name.
  explicit ProfileReader(const char* path);
  ~ProfileReader() override;

  // Returns key of section as a 32-bit number (values from 2147483648 to
  // 4294967295 arrive as their bit pattern), or defaultValue when section or
  // key is null or there is no such key.
  int GetInt(const char* section, const char* key, int defaultValue) const override;
  // Copies key of section into out (cut to size - 1 characters and
  // terminated; empty when absent) and returns the number of characters
  // copied. A value cut inside a double-byte character ends before that
  // character; every byte of out after the text is zero, so nothing the
  // buffer held before can be taken for part of the value. With a null
  // section, key or out nothing is written and 0 returned.
  int GetString(const char* section, const char* key, char* out, int size) const override;

  // Returns the remembered path.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool usable_ = false;
};

}  // namespace package
