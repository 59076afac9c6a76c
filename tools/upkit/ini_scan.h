// A profile (INI) scanner for package tools. It reads lines the way the
// system's profile functions do (see platform/sim/profile_file.h: lines end at
// CR, LF or CR LF; blanks around names and values are dropped; "[name]" opens
// a section; a key splits at its first '='; names compare ignoring ASCII
// case; the first of two equal sections or keys is the one the updater sees),
// but unlike those functions it keeps everything it read, with line numbers,
// so that a checker can see what a profile reader hides: duplicated sections
// and keys, lines without '=' and text before the first section.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upkit {

// One "name=value" line (or a line without '=', which has no value).
struct IniKey {
  std::string name;                  // trimmed
  std::optional<std::string> value;  // trimmed, quotes kept; none without '='
  int line = 0;                      // counted from 1
};

// One "[name]" line and the keys that follow it.
struct IniSection {
  std::string name;  // trimmed; "" for the keys before the first section
  int line = 0;      // 0 for the nameless leading section
  std::vector<IniKey> keys;

  // Returns the first key named name (ASCII case ignored), or nullptr.
  const IniKey* Find(std::string_view name) const;
};

// Something in the profile that a reader of it would silently get wrong.
struct IniIssue {
  enum class Kind {
    kDuplicateSection,  // a section name seen before: the later one is never read
    kDuplicateKey,      // a key seen before in its section: the later one is never read
    kNoEquals,          // a key line without '=': reads as absent
    kBeforeSections,    // a key line before the first section
    kUnclosedSection,   // "[" without "]": the line is ignored
  };
  Kind kind = Kind::kDuplicateKey;
  int line = 0;
  int firstLine = 0;    // where the section or key was first seen (duplicates)
  std::string section;  // the section the line belongs to (or names)
  std::string key;      // the key's name, for key issues
  std::string text;     // a one-phrase description, e.g.
                        // "key Path3 appears again in [Group0] (first on line 30)"
};

// A scanned profile.
struct IniDocument {
  // Every section in file order, duplicates included; the first is the
  // nameless section holding any keys before the first "[name]" line.
  std::vector<IniSection> sections;
  // Duplicated sections and keys, lines without '=', text before the first
  // section and "[" lines without "]", in line order.
  std::vector<IniIssue> issues;

  // Returns the first section named name (ASCII case ignored), or nullptr.
  const IniSection* Find(std::string_view name) const;
  // Returns the value of the first key of the first section of those names,
  // or nullopt when either is absent or the key has no '='.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
};

// Returns the scan of text (bytes in any ASCII-compatible code page).
IniDocument ScanIni(std::string_view text);

// Returns true when a and b are equal ignoring the case of ASCII letters.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

// Splits text into lines at CR LF, LF or CR; a final line ending does not
// start another line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace upkit
