// The one scanner of profile (INI) text. It reads lines the way the
// system's profile functions do (lines end at CR, LF or CR LF; blanks around
// lines, names and values are dropped; "[name]" opens a section; a key
// splits at its first '='; names compare ignoring ASCII case; the first of
// two equal sections or keys is the one a reader sees), but unlike those
// functions it keeps everything it read, with line numbers, so that a
// checker can see what a profile reader hides: duplicated sections and
// keys, lines without '=', text before the first section and the like.
// Scanning and every lookup take time in proportion to the text.
//
// upkit checks update lists with it, and the simulation reads machine.ini
// with it (which refuses what the scanner reports).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace formats {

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

 private:
  friend struct IniScanner;
  std::unordered_map<std::string, std::size_t> byName_;  // first key of each folded name
};

// Something in the profile that a reader of it would silently get wrong.
struct IniIssue {
  enum class Kind {
    kDuplicateSection,  // a section name seen before: the later one is never read
    kDuplicateKey,      // a key seen before in its section: the later one is never read
    kNoEquals,          // a key line without '=': reads as absent
    kBeforeSections,    // a key line before the first section
    kUnclosedSection,   // "[" without "]": the line is ignored
    kTextAfterSection,  // "[name] text": the text is ignored
    kEmptyKeyName,      // "=value": a key no one can ask for
  };
  Kind kind = Kind::kDuplicateKey;
  int line = 0;
  int firstLine = 0;    // where the section or key was first seen (duplicates)
  std::string section;  // the section the line belongs to (or names)
  std::string key;      // the key's name, for key issues; the text, for kTextAfterSection
  std::string text;     // a one-phrase description, e.g.
                        // "key Path3 appears again in [Group0] (first on line 30)"
};

// What the scanner takes for a comment.
struct IniSyntax {
  // Lines starting with one of these characters (after blanks) are
  // comments, and so is text after a section's "]" that starts with one.
  // The profile functions know no comments: by default there are none.
  std::string_view commentStarts;
};

// A scanned profile.
struct IniDocument {
  // Every section in file order, duplicates included; the first is the
  // nameless section holding any keys before the first "[name]" line.
  std::vector<IniSection> sections;
  // Every issue in line order (see IniIssue::Kind).
  std::vector<IniIssue> issues;

  // Returns the first section named name (ASCII case ignored), or nullptr.
  const IniSection* Find(std::string_view name) const;
  // Returns the value of the first key of the first section of those names,
  // or nullopt when either is absent or the key has no '='.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

 private:
  friend struct IniScanner;
  std::unordered_map<std::string, std::size_t> byName_;  // first section of each folded name
};

// Returns the scan of text (bytes in any ASCII-compatible code page).
IniDocument ScanIni(std::string_view text, const IniSyntax& syntax = {});

}  // namespace formats
