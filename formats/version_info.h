// Reading a VS_VERSIONINFO block (the data of an RT_VERSION resource) and
// querying it by sub-block path the way VerQueryValue does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats::pe {

// Why version data was refused.
enum class VersionError {
  kNone,
  kTruncated,         // a header or key runs past its block or the data
  kBadBlockLength,    // a block shorter than its header, or longer than its parent
  kNotVersionInfo,    // the root key is not "VS_VERSION_INFO"
  kBadFixedInfo,      // root value too short or without the 0xFEEF04BD signature
  kTooDeep,           // blocks nested deeper than any real version resource
};

// Returns a one-line English description of error.
const char* VersionErrorText(VersionError error);

// VS_FIXEDFILEINFO, field for field.
struct FixedFileInfo {
  uint32_t signature = 0;
  uint32_t structVersion = 0;
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMS = 0;
  uint32_t fileDateLS = 0;
};

// One {language, code page} pair of "\VarFileInfo\Translation".
struct Translation {
  uint16_t language = 0;
  uint16_t codePage = 0;
  friend bool operator==(const Translation&, const Translation&) = default;
};

// One block of the version tree.
struct VersionBlock {
  std::u16string key;
  bool isText = false;             // wType 1: the value is UTF-16 text
  std::span<const uint8_t> value;  // the value's bytes, a view into the parsed data
  std::vector<VersionBlock> children;
};

// The answer to a sub-block query.
struct VersionValue {
  bool isText = false;
  std::span<const uint8_t> bytes;  // the raw value
  std::u16string text;             // for text values: up to the first NUL
};

// A parsed version resource. It holds views into the parsed bytes: the caller
// keeps them alive while the object is in use.
class VersionInfo {
 public:
  // Returns the parsed tree, or nullopt with *error (when given) saying why.
  // Trailing bytes after the root block are ignored; a child whose length is
  // zero ends its parent's child list (compilers pad with zeros).
  static std::optional<VersionInfo> Parse(std::span<const uint8_t> data,
                                          VersionError* error = nullptr);

  // Returns the root block ("VS_VERSION_INFO").
  const VersionBlock& root() const { return root_; }
  // Returns the fixed file info, or nullopt when the root has no value.
  const std::optional<FixedFileInfo>& fixed() const { return fixed_; }
  // Returns the pairs of "\VarFileInfo\Translation" in stored order (empty
  // when there is none).
  std::vector<Translation> translations() const;

  // Returns the block a backslash-separated path names, keys compared without
  // regard to letter case; "\" or "" is the root. nullptr when absent.
  const VersionBlock* FindBlock(std::u16string_view subBlock) const;
  // Returns the value of that block; nullopt when it is absent or has no value
  // (so "\" fails on a root without fixed info, as VerQueryValue does).
  std::optional<VersionValue> Query(std::u16string_view subBlock) const;
  // Returns the text of "\StringFileInfo\<table>\<key>" for a translation,
  // e.g. (0x0411, 0x04B0) and u"ProductVersion"; nullopt when absent.
  std::optional<std::u16string> StringValue(Translation translation, std::u16string_view key) const;

  // Returns the string-table name of a translation: 8 lower-case hex digits,
  // language first ("041104b0").
  static std::u16string TableName(Translation translation);

 private:
  VersionBlock root_;
  std::optional<FixedFileInfo> fixed_;
};

}  // namespace formats::pe
