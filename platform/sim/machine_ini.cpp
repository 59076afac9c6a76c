/*
 * Reads and writes machine.ini. On reading, IniFile decodes the bytes, refuses zero bytes and
 * anything the profile scanner reports, and converts single values to ANSI the way the profile
 * reader does. SettingsReader then checks every section and key name against KnownSections and
 * fills a copy of the defaults section by section, starting with [Drives] because later paths must
 * lie on a known drive. On writing, WriteMachineIni emits each section in turn and passes every
 * ANSI string through IniValue, IniKeyName or IniField, which refuse text that would not read back
 * to the same bytes. The name tables (kAnswers, kRights and others) serve both directions, so a
 * value written by name parses back to the same number.
 */
#include "platform/sim/machine_ini.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "formats/cp932.h"
#include "formats/ini_scan.h"
#include "formats/name_fold.h"
#include "platform/sim/file_time_text.h"
#include "formats/text_file.h"

namespace platform::sim {

namespace {

// Longest value read; a longer one is refused rather than cut.
constexpr std::uint32_t kValueBuffer = 32768;

using formats::DecodeTextFile;
using formats::EqualsNoCaseAscii;
using formats::IniIssue;
using formats::IniKey;
using formats::IniSection;
using formats::SplitLines;
using formats::TextLine;
using formats::TrimProfileBlanks;

std::string LineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Returns how machine.ini names a problem the profile scanner found.
std::string Phrase(const IniIssue& issue) {
  // Each scanner issue is phrased with the line the scanner recorded; a kind that none of these
  // cases handles falls through to the scanner's own text.
  switch (issue.kind) {
    case IniIssue::Kind::kDuplicateSection:
      return "section [" + issue.section + "] appears again (first at line " + std::to_string(issue.firstLine) + ")";
    case IniIssue::Kind::kDuplicateKey:
      return "key '" + issue.key + "' appears again in [" + issue.section + "] (first at line " +
             std::to_string(issue.firstLine) + ")";
    case IniIssue::Kind::kNoEquals:
      return "expected [section], name=value or a comment: " + issue.key;
    case IniIssue::Kind::kBeforeSections:
      return "a key before the first section";
    case IniIssue::Kind::kUnclosedSection:
      return "'[' without ']'";
    case IniIssue::Kind::kTextAfterSection:
      return "text after the section name: " + issue.key;
    case IniIssue::Kind::kEmptyKeyName:
      return "a key without a name";
  }
  return issue.text;
}

// A machine.ini file as the profile scanner (formats/ini_scan.h) reads it,
// with comments (lines starting with ';' or '#'), so that a value means what
// GetPrivateProfileStringA would make of it. machine.ini refuses everything
// the scanner reports, and zero bytes. Scanning and lookups take time in
// proportion to the file: a snapshot of a real machine may list thousands
// of keys.
class IniFile {
 public:
  // Reads the file; false with *error for lines that machine.ini refuses.
  bool Scan(std::string_view fileBytes, std::string* error) {
    // When decoding fails, DecodeTextFile has already filled *error, so this returns without
    // adding anything. The loop below then refuses a zero byte by the number of its line, before
    // the scanner sees the text.
    auto text = DecodeTextFile(fileBytes, error);
    if (!text) return false;
    for (const TextLine& raw : SplitLines(*text))
      if (raw.text.find('\0') != std::string_view::npos) return Fail(raw.number, "holds a zero byte", error);
    // ';' and '#' both start comments. Only the first issue the scanner found is reported, at its
    // own line, even when there are several.
    doc_ = formats::ScanIni(*text, formats::IniSyntax{";#"});
    if (!doc_.issues.empty()) return Fail(doc_.issues.front().line, Phrase(doc_.issues.front()), error);
    return true;
  }

  // Every section in file order (after the scanner's nameless leading one,
  // which is empty here).
  std::span<const IniSection> Sections() const { return std::span<const IniSection>(doc_.sections).subspan(1); }

  const IniSection* Find(std::string_view name) const { return doc_.Find(name); }

  // Returns the ANSI value the profile reader gives for a key of a section
  // (one pair of matching quotes removed, characters without an ANSI form as
  // Windows substitutes them); false with *error when it is too long or its
  // name has no ANSI form.
  bool Value(const IniSection& section, const IniKey& key, std::string* value, std::string* error) const {
    // The section and key names are converted only to check that they have an exact code page 932
    // form; the converted text is thrown away.
    bool exact = false;
    formats::Utf8ToCp932(section.name, &exact);
    if (!exact) return Fail(section.line, "the section name is not code page 932 text", error);
    formats::Utf8ToCp932(key.name, &exact);
    if (!exact) return Fail(key.line, "the key name is not code page 932 text", error);
    // A key whose value is absent reads as an empty value.
    std::string_view text = key.value ? std::string_view(*key.value) : std::string_view();
    // Exactly one pair of matching quotes is removed, so "'a b'" becomes a b and ""x"" becomes
    // "x". A lone quote character (size 1) is left as it is.
    if (text.size() > 1 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
      text = text.substr(1, text.size() - 2);
    *value = formats::Utf8ToCp932(text);
    // The limit applies to the ANSI length after conversion. With kValueBuffer at 32768, any value
    // of 32767 bytes or more is refused, so the longest value accepted is 32766 bytes.
    if (value->size() >= kValueBuffer - 1) return Fail(key.line, "the value is too long", error);
    return true;
  }

 private:
  static bool Fail(int line, const std::string& what, std::string* error) {
    if (error) *error = LineError(line, what);
    return false;
  }

  // Filled by Scan. Sections, Find and Value read this scanned document.
  formats::IniDocument doc_;
};

// Parses a whole unsigned number, decimal or "0x" hexadecimal, up to max.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t* out) {
  // The "0x" prefix counts only when something follows it. "0x" on its own stays in base 10 and
  // then fails at the 'x'. Signs and blanks are never accepted.
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // An empty text, or a bare "0x" prefix, is not a number.
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // This tests value * base + digit <= max without overflowing. With max 255, "255" passes
    // because 25 <= (255 - 5) / 10 = 25, but "256" fails because 25 > (255 - 6) / 10 = 24.
    if (value > (max - digit) / base) return false;
    value = value * base + digit;
  }
  *out = value;
  return true;
}

// Parses yes/no, true/false, on/off or 1/0, in any case.
bool ParseBool(std::string_view text, bool* out) {
  // The assignment yields true, so this both sets *out and reports success.
  for (const char* yes : {"yes", "true", "on", "1"})
    if (EqualsNoCaseAscii(text, yes)) return *out = true;
  for (const char* no : {"no", "false", "off", "0"})
    if (EqualsNoCaseAscii(text, no)) {
      *out = false;
      return true;
    }
  return false;
}

// Splits a comma list into trimmed items; an empty text is an empty list.
std::vector<std::string_view> CommaItems(std::string_view text) {
  std::vector<std::string_view> items;
  // A value of blanks alone is an empty list. "1,,2" gives three items with an empty middle one,
  // which number parsers then refuse.
  if (TrimProfileBlanks(text).empty()) return items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last item comma is npos, and npos - start is still a count that substr clamps to the
    // end of the text.
    items.push_back(TrimProfileBlanks(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// A value with a name that machine.ini accepts in place of its number.
struct Named {
  const char* name;
  std::uint32_t value;
};

// The numbers are the Win32 dialog result codes, IDOK = 1 through IDCONTINUE = 11.
constexpr Named kAnswers[] = {{"ok", 1},    {"cancel", 2}, {"abort", 3},     {"retry", 4},
                              {"ignore", 5}, {"yes", 6},    {"no", 7},        {"close", 8},
                              {"help", 9},   {"tryagain", 10}, {"continue", 11}};
constexpr Named kPlatforms[] = {{"win32s", kVerPlatformWin32s}, {"9x", kVerPlatformWin32Windows},
                                {"nt", kVerPlatformWin32Nt}};
// 2 is the Windows product type of a domain controller, which has no named constant here.
constexpr Named kProductTypes[] = {{"workstation", kVerNtWorkstation}, {"domaincontroller", 2}, {"server", kVerNtServer}};

// Parses a name of the table or a number up to max.
template <std::size_t N>
bool ParseNamed(std::string_view text, const Named (&table)[N], std::uint64_t max, std::uint64_t* out) {
  // Names are tried first, ignoring case; only when none matches is the text read as a number up
  // to max.
  for (const Named& n : table)
    if (EqualsNoCaseAscii(text, n.name)) {
      *out = n.value;
      return true;
    }
  return ParseNumber(text, max, out);
}

// Returns the name of value in table, or the number as text.
template <std::size_t N>
std::string NameOf(std::uint32_t value, const Named (&table)[N]) {
  // The first entry with the value wins. A value that is not in the table is written as a decimal
  // number, which ParseNamed also accepts.
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return std::to_string(value);
}

// true when path is absolute ("X:\...") on one of the drives.
bool OnKnownDrive(std::string_view path, const std::map<char, std::uint64_t>& drives, std::string* why) {
  // The path must start with a letter, a colon and a backslash: "C:\x" passes, while "C:" and
  // "C:x" fail. The first character is not checked to be a letter; anything other than a letter
  // simply matches no drive.
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
    *why = "not an absolute path such as C:\\Windows";
    return false;
  }
  char letter = path[0];
  // Drive letters are stored in upper case by ReadDrives, so "c:\Windows" finds drive C.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (!drives.count(letter)) {
    *why = std::string("the machine has no drive ") + letter + ": (see [Drives])";
    return false;
  }
  return true;
}

// true when the last character of ANSI text is a backslash (not the second
// byte of a double-byte character).
bool EndsWithSeparator(std::string_view text) {
  std::size_t last = text.size();
  // last ends at the start of the final character, stepping over double-byte characters whole. An
  // empty text leaves last equal to size, so the function returns false.
  for (std::size_t i = 0; i < text.size(); i += formats::Cp932CharLength(text, i)) last = i;
  // A lead byte followed by 0x5C is one double-byte character, not a trailing backslash, so its
  // length of 2 makes the answer false.
  return last < text.size() && formats::Cp932CharLength(text, last) == 1 && text[last] == '\\';
}

// One value of the list sections: its first field and its settings by
// lower-case name, all ANSI.
struct ListValue {
  // The text before the first '|': the title, program path, kind or release time, depending on the
  // section.
  std::string first;
  // Setting names are lower-cased by SplitList, so "State" and "state" are the same setting.
  std::map<std::string, std::string> settings;
};

// Returns a field without the blanks around it and without one pair of
// matching quotes.
std::string_view FieldText(std::string_view field) {
  // Blanks are trimmed first, then one pair of matching quotes is removed, so ' "x" ' gives x
  // while '"x' stays as it is.
  field = TrimProfileBlanks(field);
  if (field.size() > 1 && (field[0] == '"' || field[0] == '\'') && field.back() == field[0])
    field = field.substr(1, field.size() - 2);
  return field;
}

// Returns text with ASCII capitals made small, as setting names compare.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits a list value (UTF-8, as it stands after the '=') into its first
// field and its settings. false with *why for a value that is no list.
bool SplitList(std::string_view utf8, ListValue* out, std::string* why) {
  // The split on '|' happens on the raw text, before any quotes are removed, so quoting a field
  // cannot protect a '|' inside it. This is why IniField refuses such text when writing.
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t bar = utf8.find('|', start);  // never inside a UTF-8 character
    fields.push_back(utf8.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  auto ansi = [why](std::string_view text, std::string* to) {
    bool exact = false;
    *to = formats::Utf8ToCp932(text, &exact);
    if (!exact) *why = "'" + std::string(text) + "' is not code page 932 text";
    return exact;
  };
  // The first field may be empty, as in "|state=running". The only test on it is that it has an
  // exact code page 932 form.
  if (!ansi(FieldText(fields[0]), &out->first)) return false;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string_view field = TrimProfileBlanks(fields[i]);
    const std::size_t equals = field.find('=');
    // A doubled bar ("a||b") or a bar at the end gives an empty field, which is refused.
    if (field.empty()) {
      *why = "an empty field after '|'";
      return false;
    }
    if (equals == std::string_view::npos) {
      *why = "'" + std::string(field) + "' is not a setting name=value";
      return false;
    }
    const std::string name = LowerAscii(TrimProfileBlanks(field.substr(0, equals)));
    if (name.empty()) {
      *why = "'" + std::string(field) + "' is a setting without a name";
      return false;
    }
    std::string value;
    if (!ansi(FieldText(field.substr(equals + 1)), &value)) return false;
    // Duplicates are found after lower-casing, so "Display=x | display=y" is refused.
    if (!out->settings.emplace(name, std::move(value)).second) {
      *why = "the setting " + name + " appears twice";
      return false;
    }
  }
  return true;
}

// Parses milliseconds, or "never" (nullopt) when allowed.
bool ParseMs(std::string_view text, bool neverAllowed, std::optional<std::uint64_t>* out) {
  // "never" is matched ignoring case and is stored as nullopt.
  if (neverAllowed && EqualsNoCaseAscii(text, "never")) {
    *out = std::nullopt;
    return true;
  }
  // Only decimal digits are accepted, so "0x10" is refused here even though ParseNumber would read
  // it as hex.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t ms = 0;
  if (!ParseNumber(text, UINT64_MAX, &ms)) return false;
  *out = ms;
  return true;
}

constexpr Named kRights[] = {{"read", kGenericRead}, {"write", kGenericWrite}, {"delete", kDelete}};
constexpr Named kShares[] = {{"read", kFileShareRead}, {"write", kFileShareWrite}, {"delete", kFileShareDelete}};

// Parses rights joined by '+' ("read+write"), or "none".
template <std::size_t N>
bool ParseRights(std::string_view text, const Named (&table)[N], Dword* out) {
  *out = 0;
  // "none" counts only when it stands alone; "none+read" fails because "none" is not a name in the
  // table.
  if (EqualsNoCaseAscii(text, "none")) return true;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view word =
        TrimProfileBlanks(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    bool found = false;
    for (const Named& n : table)
      if (EqualsNoCaseAscii(word, n.name)) {
        *out |= n.value;
        found = true;
      }
    if (!found) return false;
    if (plus == std::string_view::npos) return true;
    start = plus + 1;
  }
}

// Returns rights as ParseRights reads them.
template <std::size_t N>
std::string RightsText(Dword rights, const Named (&table)[N]) {
  // Names are written in table order, so "write+read" is written back as "read+write". Bits that
  // have no table entry do not appear in the text, and no bits at all give "none".
  std::string text;
  for (const Named& n : table)
    if (rights & n.value) text += (text.empty() ? "" : "+") + std::string(n.name);
  return text.empty() ? "none" : text;
}

// A section machine.ini defines.
struct KnownSection {
  // Matched against file section names ignoring ASCII case.
  const char* name;
  // Its keys; empty when any key may appear (those sections check their
  // own).
  std::vector<const char*> keys;
};

// Returns every section machine.ini defines, with its keys.
const std::vector<KnownSection>& KnownSections() {
  // Built once, on the first call. [Drives], [Registry] and the list sections have empty key lists
  // because their key names are drive letters, paths or names, which their own readers check.
  static const std::vector<KnownSection> sections = {
      {"Machine", {"CommandLine", "ProgramPath", "SystemDirectory", "TempPath", "Clock"}},
      {"Drives", {}},
      {"OS",
       {"Version", "Platform", "Major", "Minor", "Build", "ServicePack", "ServicePackMajor", "ServicePackMinor",
        "SuiteMask", "ProductType", "ExtendedRecord", "OffersIsWow64Process", "OffersWow64FsRedirection",
        "FailingQuerySizes", "SixtyFourBit"}},
      {"MessageBoxes", {"Answers"}},
      {"Registry", {}},
      {"Services", {}},
      {"Windows", {}},
      {"Programs", {}},
      {"HeldFiles", {}},
  };
  return sections;
}

// Reads the settings out of a scanned file.
class SettingsReader {
 public:
  // The reader writes straight into *settings, so a failure leaves it partly changed;
  // ParseMachineIni then drops that copy.
  SettingsReader(const IniFile& ini, MachineSettings* settings, std::string* error)
      : ini_(ini), s_(*settings), error_(error) {}

  bool Read() {
    // Every section and key must be one machine.ini defines.
    for (const IniSection& section : ini_.Sections()) {
      const KnownSection* known = nullptr;
      // Section names compare ignoring ASCII case, so [os] is [OS].
      for (const KnownSection& k : KnownSections())
        if (EqualsNoCaseAscii(section.name, k.name)) known = &k;
      if (!known)
        return Fail(section.line, "unknown section [" + section.name +
                                      "] (machine.ini has [Machine], [Drives], [OS], [MessageBoxes], [Registry],"
                                      " [Services], [Windows], [Programs], [HeldFiles])");
      // Sections with open key sets are checked later by their own Read function.
      if (known->keys.empty()) continue;
      for (const IniKey& key : section.keys) {
        bool found = false;
        for (const char* name : known->keys) found = found || EqualsNoCaseAscii(key.name, name);
        if (!found) return Fail(key.line, "unknown key '" + key.name + "' in [" + known->name + "]");
      }
    }
    // Drives first: the paths of [Machine] must lie on them.
    return ReadDrives() && ReadMachine() && ReadOs() && ReadAnswers() && ReadRegistry() && ReadServices() &&
           ReadWindows() && ReadPrograms() && ReadHeldFiles();
  }

 private:
  bool Fail(int line, const std::string& what) {
    if (error_) *error_ = LineError(line, what);
    return false;
  }

  // Finds a key of a section; null when the section or key is absent.
  const IniKey* Key(const IniSection* section, const char* name) const {
    // A null section is allowed, so readers can look up keys of a section that the file lacks
    // without first checking for it.
    return section ? section->Find(name) : nullptr;
  }

  bool Get(const IniSection& section, const IniKey& key, std::string* value) {
    return ini_.Value(section, key, value, error_);
  }

  // Reads an unsigned key up to max into *out when present.
  template <class T>
  bool Number(const IniSection* section, const char* name, std::uint64_t max, T* out) {
    // An absent key leaves *out unchanged, so the default stays. Callers choose max to fit T
    // (UINT16_MAX for the 16-bit fields), so the cast below never cuts a value that was accepted.
    const IniKey* key = Key(section, name);
    if (!key) return true;
    std::string value;
    if (!Get(*section, *key, &value)) return false;
    std::uint64_t n = 0;
    if (!ParseNumber(value, max, &n))
      return Fail(key->line, name + std::string(": '") + formats::Cp932ToUtf8(value) + "' is not a number from 0 to " + std::to_string(max));
    *out = static_cast<T>(n);
    return true;
  }

  // Like Number, an absent key keeps the default; the accepted words are those of ParseBool.
  bool Bool(const IniSection* section, const char* name, bool* out) {
    const IniKey* key = Key(section, name);
    if (!key) return true;
    std::string value;
    if (!Get(*section, *key, &value)) return false;
    if (!ParseBool(value, out)) return Fail(key->line, name + std::string(": '") + formats::Cp932ToUtf8(value) + "' is not yes or no");
    return true;
  }

  template <std::size_t N>
  bool NamedNumber(const IniSection* section, const char* name, const Named (&table)[N], std::uint64_t max,
                   std::uint64_t* out, bool* present) {
    // *present lets the caller overwrite a field only when the key appears, because one n is
    // reused for several keys.
    const IniKey* key = Key(section, name);
    *present = key != nullptr;
    if (!key) return true;
    std::string value;
    if (!Get(*section, *key, &value)) return false;
    if (!ParseNamed(value, table, max, out)) {
      std::string names;
      for (const Named& n : table) names += std::string(names.empty() ? "" : ", ") + n.name;
      return Fail(key->line, name + std::string(": '") + formats::Cp932ToUtf8(value) + "' is neither " + names + " nor a number");
    }
    return true;
  }

  // The drives are merged into the defaults' map rather than replacing it, unlike the list
  // sections, which are cleared first.
  bool ReadDrives() {
    const IniSection* section = ini_.Find("Drives");
    if (!section) return true;
    for (const IniKey& key : section->keys) {
      // A key name must be exactly one character. "c" becomes 'C', while "CD" turns into '\0' and
      // is refused.
      char letter = key.name.size() == 1 ? key.name[0] : '\0';
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (letter < 'A' || letter > 'Z') return Fail(key.line, "'" + key.name + "' is not a drive letter");
      std::string value;
      if (!Get(*section, key, &value)) return false;
      std::uint64_t freeBytes = 0;
      // Free bytes may be decimal or "0x" hex, up to the full 64-bit range.
      if (!ParseNumber(value, UINT64_MAX, &freeBytes))
        return Fail(key.line, std::string("drive ") + letter + ": '" + formats::Cp932ToUtf8(value) + "' is not a number of free bytes");
      s_.drives[letter] = freeBytes;
    }
    return true;
  }

  bool ReadMachine() {
    // The section may be absent, in which case Key returns null for every name and all four texts
    // keep their defaults.
    const IniSection* section = ini_.Find("Machine");
    struct Text {
      const char* name;
      std::string* target;
      bool path;
    };
    const Text texts[] = {{"CommandLine", &s_.commandLine, false},
                          {"ProgramPath", &s_.programPath, true},
                          {"SystemDirectory", &s_.systemDirectory, true},
                          {"TempPath", &s_.tempPath, true}};
    for (const Text& t : texts) {
      const IniKey* key = Key(section, t.name);
      if (!key) continue;
      std::string value;
      if (!Get(*section, *key, &value)) return false;
      std::string why;
      // Only the three paths must lie on a drive listed in [Drives] or in the defaults;
      // CommandLine is free text.
      if (t.path && !OnKnownDrive(value, s_.drives, &why)) return Fail(key->line, t.name + std::string(": ") + why);
      *t.target = value;
    }
    if (!EndsWithSeparator(s_.tempPath)) {
      const IniKey* key = Key(section, "TempPath");
      return Fail(key ? key->line : 0, "TempPath must end with '\\', as GetTempPath's answer does");
    }
    if (const IniKey* key = Key(section, "Clock")) {
      std::string value;
      if (!Get(*section, *key, &value)) return false;
      // The clock is the machine's start time. A bad value is refused rather than left at the
      // default.
      auto time = ParseFileTimeText(value);
      if (!time)
        return Fail(key->line, "Clock: '" + formats::Cp932ToUtf8(value) + "' is neither a FILETIME number nor a time such as 2026-01-05T09:00:00Z");
      s_.clock = *time;
    }
    return true;
  }

  bool ReadOs() {
    const IniSection* section = ini_.Find("OS");
    if (!section) return true;
    OsState& os = s_.os;
    // Version loads a whole preset OsState first, so every key read after it overrides one part of
    // that preset, wherever the key stands in the section.
    if (const IniKey* key = Key(section, "Version")) {
      std::string value;
      if (!Get(*section, *key, &value)) return false;
      auto named = OsStateNamed(value);
      if (!named)
        return Fail(key->line, "Version: '" + formats::Cp932ToUtf8(value) +
                                   "' is not a Wine version name (win95, win98, winme, nt351, nt40, win2k, winxp,"
                                   " winxp64, win2003, vista, win2008, win7, win8, win81, win10)");
      os = *named;
    }
    OsVersionInfoEx& v = os.version;
    std::uint64_t n = 0;
    bool present = false;
    if (!NamedNumber(section, "Platform", kPlatforms, UINT32_MAX, &n, &present)) return false;
    if (present) v.platformId = static_cast<Dword>(n);
    // The product type is a byte, so any name or number up to 255 is accepted.
    if (!NamedNumber(section, "ProductType", kProductTypes, UINT8_MAX, &n, &present)) return false;
    if (present) v.productType = static_cast<std::uint8_t>(n);
    // The chain stops at the first key that fails, which has already set the error.
    if (!Number(section, "Major", UINT32_MAX, &v.majorVersion) ||
        !Number(section, "Minor", UINT32_MAX, &v.minorVersion) ||
        !Number(section, "Build", UINT32_MAX, &v.buildNumber) ||
        !Number(section, "ServicePackMajor", UINT16_MAX, &v.servicePackMajor) ||
        !Number(section, "ServicePackMinor", UINT16_MAX, &v.servicePackMinor) ||
        !Number(section, "SuiteMask", UINT16_MAX, &v.suiteMask) ||
        !Bool(section, "ExtendedRecord", &os.extendedRecord) ||
        !Bool(section, "OffersIsWow64Process", &os.offersIsWow64Process) ||
        !Bool(section, "OffersWow64FsRedirection", &os.offersWow64FsRedirection) ||
        !Bool(section, "SixtyFourBit", &s_.sixtyFourBit))
      return false;
    if (const IniKey* key = Key(section, "ServicePack")) {
      std::string value;
      if (!Get(*section, *key, &value)) return false;
      // csdVersion must keep a terminating zero, so at most sizeof - 1 bytes fit. The memset
      // clears any longer preset text left from Version.
      if (value.size() >= sizeof v.csdVersion)
        return Fail(key->line, "ServicePack: longer than " + std::to_string(sizeof v.csdVersion - 1) + " bytes");
      std::memset(v.csdVersion, 0, sizeof v.csdVersion);
      std::memcpy(v.csdVersion, value.data(), value.size());
    }
    if (const IniKey* key = Key(section, "FailingQuerySizes")) {
      std::string value;
      if (!Get(*section, *key, &value)) return false;
      // The key replaces the whole list; an empty value gives an empty list.
      os.failingQuerySizes.clear();
      for (std::string_view item : CommaItems(value)) {
        std::uint64_t size = 0;
        if (!ParseNumber(item, UINT32_MAX, &size))
          return Fail(key->line, "FailingQuerySizes: '" + formats::Cp932ToUtf8(item) + "' is not a record size");
        os.failingQuerySizes.push_back(static_cast<Dword>(size));
      }
    }
    // This runs after every key is read, so the rule holds whatever the key order. The error
    // points at SixtyFourBit, or at the section line when the 64-bit setting came from the
    // defaults.
    if (s_.sixtyFourBit && !os.offersIsWow64Process) {
      const IniKey* key = Key(section, "SixtyFourBit");
      return Fail(key ? key->line : section->line,
                  "a 64-bit Windows always offers IsWow64Process (set OffersIsWow64Process=yes)");
    }
    return true;
  }

  bool ReadAnswers() {
    const IniSection* section = ini_.Find("MessageBoxes");
    // Key accepts a null section, so a missing [MessageBoxes] keeps the default answers.
    const IniKey* key = Key(section, "Answers");
    if (!key) return true;
    std::string value;
    if (!Get(*section, *key, &value)) return false;
    s_.messageBoxAnswers.clear();
    for (std::string_view item : CommaItems(value)) {
      std::uint64_t answer = 0;
      // Numbers go up to INT32_MAX so the cast to int below keeps them. Names and numbers can be
      // mixed, as in "yes,no,1".
      if (!ParseNamed(item, kAnswers, INT32_MAX, &answer))
        return Fail(key->line, "Answers: '" + formats::Cp932ToUtf8(item) + "' is not a button (ok, cancel, abort, retry,"
                                                                   " ignore, yes, no, close, help, tryagain, continue)"
                                                                   " or a number");
      s_.messageBoxAnswers.push_back(static_cast<int>(answer));
    }
    return true;
  }

  bool ReadRegistry() {
    const IniSection* section = ini_.Find("Registry");
    if (!section) return true;
    // A present [Registry] replaces the default read-only keys.
    s_.readOnlyKeys.clear();
    for (const IniKey& key : section->keys) {
      std::string value;
      if (!Get(*section, key, &value)) return false;
      if (!EqualsNoCaseAscii(value, "read-only"))
        return Fail(key.line, "'" + formats::Cp932ToUtf8(value) + "': the only setting of a registry key is read-only");
      bool exact = false;
      const std::string path = formats::Utf8ToCp932(key.name, &exact);
      if (!exact) return Fail(key.line, "the key name is not code page 932 text");
      // The split is at the first backslash: "HKEY_LOCAL_MACHINE\Software\X" gives the root and
      // "Software\X". A bare root name gives an empty rest, which names the root key itself.
      const std::size_t slash = path.find('\\');
      const auto root = ParseRootKeyName(std::string_view(path).substr(0, slash));
      if (!root)
        return Fail(key.line, "'" + key.name + "' does not start with a root key such as HKEY_LOCAL_MACHINE");
      std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
      if (Registry::ValidatePath(rest) != RegStatus::kOk)
        return Fail(key.line, "'" + key.name + "' is not a registry path");
      s_.readOnlyKeys.emplace_back(*root, std::move(rest));
    }
    return true;
  }

  // Reads the key's name (ANSI) and its list value; false with the error set.
  bool List(const IniKey& key, std::string* name, ListValue* value) {
    bool exact = false;
    *name = formats::Utf8ToCp932(key.name, &exact);
    if (!exact) return Fail(key.line, "the key name is not code page 932 text");
    std::string why;
    if (!SplitList(key.value.value_or(""), value, &why)) return Fail(key.line, why);
    return true;
  }

  // false (with the error) when the value has a setting other than names.
  bool OnlySettings(const IniKey& key, const ListValue& value, std::initializer_list<const char*> names,
                    const char* section) {
    // Setting names are already lower case, so an exact comparison is enough here.
    for (const auto& [name, text] : value.settings) {
      bool known = false;
      for (const char* n : names) known = known || name == n;
      if (!known) {
        std::string list;
        for (const char* n : names) list += std::string(list.empty() ? "" : ", ") + n;
        return Fail(key.line, "unknown setting '" + name + "' in [" + section + "] (it has " + list + ")");
      }
    }
    return true;
  }

  // false (with the error) when path is not absolute on one of the drives.
  bool Path(const IniKey& key, const std::string& path, const std::string& what) {
    std::string why;
    if (!OnKnownDrive(path, s_.drives, &why))
      return Fail(key.line, what + " '" + formats::Cp932ToUtf8(path) + "': " + why);
    return true;
  }

  // false (with the error) when name was given on an earlier line of the
  // section (names compared as Windows compares them).
  bool Once(std::map<std::string, int>& seen, const std::string& name, const IniKey& key) {
    // The key line is stored so that a second entry can name the line of the first one.
    const auto [it, added] = seen.emplace(formats::FoldName(name), key.line);
    if (!added)
      return Fail(key.line, "'" + formats::Cp932ToUtf8(name) + "' is the same as line " + std::to_string(it->second));
    return true;
  }

  bool ReadServices() {
    const IniSection* section = ini_.Find("Services");
    if (!section) return true;
    // A present section replaces the default services; each key is a service name.
    s_.services.clear();
    std::map<std::string, int> seen;
    for (const IniKey& key : section->keys) {
      ServiceSetting service;
      ListValue value;
      if (!List(key, &service.name, &value) || !Once(seen, service.name, key) ||
          !OnlySettings(key, value, {"display", "state"}, "Services"))
        return false;
      // A service name may not contain either slash.
      if (service.name.find_first_of("\\/") != std::string::npos)
        return Fail(key.line, "a service name holds no \\ or /");
      service.binaryPath = value.first;
      // An empty program path is allowed; a path that is given must lie on a known drive.
      if (!service.binaryPath.empty() && !Path(key, service.binaryPath, "the service's program")) return false;
      if (auto it = value.settings.find("display"); it != value.settings.end()) service.displayName = it->second;
      if (auto it = value.settings.find("state"); it != value.settings.end()) {
        // Without a state setting, running keeps ServiceSetting's initial value. Only "running"
        // and "stopped" are accepted, ignoring case.
        if (EqualsNoCaseAscii(it->second, "stopped")) {
          service.running = false;
        } else if (!EqualsNoCaseAscii(it->second, "running")) {
          return Fail(key.line, "state='" + formats::Cp932ToUtf8(it->second) + "' is neither running nor stopped");
        }
      }
      service.line = key.line;
      s_.services.push_back(std::move(service));
    }
    return true;
  }

  bool ReadWindows() {
    const IniSection* section = ini_.Find("Windows");
    if (!section) return true;
    // The key is the class name and the first field is the title; the class name may appear only
    // once in the section.
    s_.windows.clear();
    std::map<std::string, int> seen;
    for (const IniKey& key : section->keys) {
      WindowSetting window;
      ListValue value;
      if (!List(key, &window.className, &value) || !Once(seen, window.className, key) ||
          !OnlySettings(key, value, {"program", "close"}, "Windows"))
        return false;
      window.title = value.first;
      if (auto it = value.settings.find("program"); it != value.settings.end()) {
        window.program = it->second;
        // An empty program is allowed; a path that is given must lie on a known drive.
        if (!window.program.empty() && !Path(key, window.program, "the window's program")) return false;
      }
      // Without close, closeAfterMs keeps WindowSetting's initial value. The value "never" stores
      // nullopt.
      if (auto it = value.settings.find("close"); it != value.settings.end() &&
                                                 !ParseMs(it->second, true, &window.closeAfterMs))
        return Fail(key.line, "close='" + formats::Cp932ToUtf8(it->second) +
                                  "' is neither a number of milliseconds nor never");
      window.line = key.line;
      s_.windows.push_back(std::move(window));
    }
    return true;
  }

  bool ReadPrograms() {
    const IniSection* section = ini_.Find("Programs");
    if (!section) return true;
    s_.programs.clear();
    std::map<std::string, int> seen;
    for (const IniKey& key : section->keys) {
      ProgramSetting program;
      ListValue value;
      // The key is the program's path, which must lie on a known drive; the first field is its
      // kind.
      if (!List(key, &program.path, &value) || !Once(seen, program.path, key) ||
          !Path(key, program.path, "the program"))
        return false;
      std::string why;
      // The settings are not limited here. They go with the kind to MakeProgram, and its refusal
      // becomes the error. Only the kind is kept from the result; the settings stay as text.
      const auto made = MakeProgram(value.first, value.settings, &why);
      if (!made) return Fail(key.line, why);
      program.kind = made->kind;
      program.settings = std::move(value.settings);
      program.line = key.line;
      s_.programs.push_back(std::move(program));
    }
    return true;
  }

  bool ReadHeldFiles() {
    const IniSection* section = ini_.Find("HeldFiles");
    if (!section) return true;
    s_.heldFiles.clear();
    std::map<std::string, int> seen;
    for (const IniKey& key : section->keys) {
      HeldFileSetting held;
      ListValue value;
      // The first field is the release time in milliseconds, or never.
      if (!List(key, &held.path, &value) || !Once(seen, held.path, key) || !Path(key, held.path, "the file") ||
          !OnlySettings(key, value, {"access", "share"}, "HeldFiles"))
        return false;
      if (!ParseMs(value.first, true, &held.releaseAfterMs))
        return Fail(key.line, "'" + formats::Cp932ToUtf8(value.first) +
                                  "' is neither a number of milliseconds (when it is let go) nor never");
      // Absent access or share settings leave HeldFileSetting's initial rights.
      if (auto it = value.settings.find("access"); it != value.settings.end() &&
                                                  !ParseRights(it->second, kRights, &held.access))
        return Fail(key.line, "access='" + formats::Cp932ToUtf8(it->second) +
                                  "' is not read, write and delete joined by '+', or none");
      if (auto it = value.settings.find("share"); it != value.settings.end() &&
                                                 !ParseRights(it->second, kShares, &held.share))
        return Fail(key.line, "share='" + formats::Cp932ToUtf8(it->second) +
                                  "' is not read, write and delete joined by '+', or none");
      held.line = key.line;
      s_.heldFiles.push_back(std::move(held));
    }
    return true;
  }

  const IniFile& ini_;
  MachineSettings& s_;
  std::string* error_;
};

// Returns text as a machine.ini value: UTF-8, quoted when the profile reader
// would otherwise change it. Nothing, with *error, when it cannot be written.
std::optional<std::string> IniValue(std::string_view ansi, const std::string& what, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = what + " " + why;
    return std::nullopt;
  };
  // A value must fit on one line, and a zero byte is refused by Scan when the file is read back.
  if (ansi.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail("holds a line break or a zero byte");
  std::string utf8 = formats::Cp932ToUtf8(ansi);
  bool exact = false;
  // The text must convert to UTF-8 and back to exactly the same bytes, or the file would load
  // different text.
  if (formats::Utf8ToCp932(utf8, &exact) != ansi || !exact) return fail("is not valid code page 932 text");
  // Quoting is needed when the reader would trim blanks at an end or strip a pair of quotes. For
  // example, "a" is written as ""a"", and Value removes one pair to give "a" again. An empty
  // string is written empty and reads back empty.
  const bool trimmed = TrimProfileBlanks(utf8).size() != utf8.size();
  const bool quoted = utf8.size() > 1 && (utf8[0] == '"' || utf8[0] == '\'') && utf8.back() == utf8[0];
  if (trimmed || quoted) return "\"" + utf8 + "\"";
  return utf8;
}

// Returns ANSI text as a machine.ini key name; nothing, with *error, when
// the file would read another key (or none) back.
std::optional<std::string> IniKeyName(std::string_view ansi, const std::string& what, std::string* error) {
  auto name = IniValue(ansi, what, error);
  if (!name) return std::nullopt;
  // Key names are never unquoted, so a name that IniValue had to quote (blanks at an end, or
  // quotes around it) starts with '"' and is refused. '=' would end the name, '[' would open a
  // section, and ';' or '#' would start a comment.
  if (name->empty() || name->find('=') != std::string::npos || name->front() == '"' || name->front() == '[' ||
      name->front() == ';' || name->front() == '#') {
    if (error) *error = what + " cannot be a machine.ini key ('=', blanks at an end, or a first [ ; #)";
    return std::nullopt;
  }
  return name;
}

// Returns ANSI text as one field of a list value: UTF-8, quoted when blanks
// at its ends or quotes around it would otherwise be lost. Nothing, with
// *error, when it cannot be written so.
std::optional<std::string> IniField(std::string_view ansi, const std::string& what, std::string* error) {
  // A 0x7C second byte of a double-byte character is no '|' in the UTF-8 file.
  for (std::size_t i = 0; i < ansi.size(); i += formats::Cp932CharLength(ansi, i))
    if (ansi[i] == '|' && formats::Cp932CharLength(ansi, i) == 1) {
      // The check walks character starts, so only a single-byte '|' counts. Quotes cannot help
      // because SplitList splits before it unquotes.
      if (error) *error = what + " holds '|', which separates the fields of a machine.ini list";
      return std::nullopt;
    }
  return IniValue(ansi, what, error);
}

// Returns value as "0x" and at least digits hex digits.
std::string Hex(std::uint64_t value, int digits) {
  char buffer[32];
  // The value is zero-padded to at least digits upper-case digits, so Hex(0x110, 4) gives
  // "0x0110"; a wider value is printed in full.
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace

std::optional<MachineSettings> ParseMachineIni(std::string_view fileBytes, const MachineSettings& defaults,
                                               std::string* error) {
  // Keys and sections that are absent keep the values in defaults. A present list section replaces
  // its default list as a whole.
  IniFile ini;
  if (!ini.Scan(fileBytes, error)) return std::nullopt;
  MachineSettings settings = defaults;
  if (!SettingsReader(ini, &settings, error).Read()) return std::nullopt;
  return settings;
}

std::string AccessRightsText(Dword access) { return RightsText(access, kRights); }

std::string ShareRightsText(Dword share) { return RightsText(share, kShares); }

std::string AnswerName(int answer) {
  // Zero and negative answers are written as plain numbers without a table lookup.
  return answer > 0 ? NameOf(static_cast<std::uint32_t>(answer), kAnswers) : std::to_string(answer);
}

std::optional<std::string> WriteMachineIni(const MachineSettings& s, std::string* error) {
  // The header lines start with ';', so the reader skips them as comments.
  std::string out =
      "; A simulated Windows machine: its settings here, its registry in registry.reg,\n"
      "; its drives in drive_c/ (drive_d/, ...) with attributes and times in drive_c.attributes.\n";
  auto line = [&out](const std::string& key, const std::string& value) { out += key + "=" + value + "\n"; };

  // [Machine], [Drives], [OS] and [MessageBoxes] are always written. The other sections appear
  // only when they have entries.
  out += "\n[Machine]\n";
  const std::pair<const char*, const std::string*> texts[] = {{"CommandLine", &s.commandLine},
                                                              {"ProgramPath", &s.programPath},
                                                              {"SystemDirectory", &s.systemDirectory},
                                                              {"TempPath", &s.tempPath}};
  for (const auto& [name, text] : texts) {
    auto value = IniValue(*text, name, error);
    if (!value) return std::nullopt;
    line(name, *value);
  }
  // The clock is written as a date and time that ParseFileTimeText reads back.
  line("Clock", FormatIsoFileTime(s.clock));

  out += "\n[Drives]\n";
  // The map keeps the letters in order, so drives are written from A to Z.
  for (const auto& [letter, freeBytes] : s.drives) line(std::string(1, letter), std::to_string(freeBytes));

  const OsVersionInfoEx& v = s.os.version;
  out += "\n[OS]\n";
  line("Platform", NameOf(v.platformId, kPlatforms));
  line("Major", std::to_string(v.majorVersion));
  line("Minor", std::to_string(v.minorVersion));
  line("Build", std::to_string(v.buildNumber));
  // csdVersion may be full with no terminating zero, so strnlen keeps the read within the array.
  auto servicePack = IniValue(std::string_view(v.csdVersion, strnlen(v.csdVersion, sizeof v.csdVersion)),
                              "ServicePack", error);
  if (!servicePack) return std::nullopt;
  line("ServicePack", *servicePack);
  line("ServicePackMajor", std::to_string(v.servicePackMajor));
  line("ServicePackMinor", std::to_string(v.servicePackMinor));
  // Written in hex, which ParseNumber reads back through its "0x" prefix.
  line("SuiteMask", Hex(v.suiteMask, 4));
  line("ProductType", NameOf(v.productType, kProductTypes));
  line("ExtendedRecord", s.os.extendedRecord ? "yes" : "no");
  line("OffersIsWow64Process", s.os.offersIsWow64Process ? "yes" : "no");
  line("OffersWow64FsRedirection", s.os.offersWow64FsRedirection ? "yes" : "no");
  std::string sizes;
  for (Dword size : s.os.failingQuerySizes) sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
  // An empty list gives an empty value, which CommaItems reads back as an empty list.
  line("FailingQuerySizes", sizes);
  line("SixtyFourBit", s.sixtyFourBit ? "yes" : "no");

  out += "\n[MessageBoxes]\n";
  std::string answers;
  for (int answer : s.messageBoxAnswers) answers += (answers.empty() ? "" : ",") + AnswerName(answer);
  line("Answers", answers);

  if (!s.readOnlyKeys.empty()) {
    out += "\n[Registry]\n";
    for (const auto& [root, path] : s.readOnlyKeys) {
      // The root name, plus "\" and the path when there is one, which is the form ReadRegistry
      // splits at its first backslash.
      std::string full(RootKeyName(root));
      if (!path.empty()) full += "\\" + path;
      auto name = IniKeyName(full, "registry key " + formats::Cp932ToUtf8(full), error);
      if (!name) return std::nullopt;
      line(*name, "read-only");
    }
  }

  // A list value: its first field and its settings; false with *error.
  auto list = [&](const std::string& key, const std::string& what, std::string_view first,
                  const std::vector<std::pair<std::string, std::string>>& settings) {
    // The key name, the first field, then " | name=value" for each setting; SplitList trims the
    // blanks around each bar.
    auto name = IniKeyName(key, what, error);
    // The field is made only when the name was accepted. Either failure has already set *error.
    auto value = name ? IniField(first, what, error) : std::nullopt;
    if (!value) return false;
    for (const auto& [setting, text] : settings) {
      auto field = IniField(text, what + " " + setting, error);
      if (!field) return false;
      *value += " | " + setting + "=" + *field;
    }
    line(*name, *value);
    return true;
  };
  // nullopt is written as "never", which ParseMs turns back into nullopt.
  auto ms = [](std::optional<std::uint64_t> ms) { return ms ? std::to_string(*ms) : std::string("never"); };

  if (!s.services.empty()) {
    out += "\n[Services]\n";
    for (const ServiceSetting& service : s.services) {
      std::vector<std::pair<std::string, std::string>> settings;
      // display is left out when it is empty; state is always written, so the reader need not rely
      // on a default.
      if (!service.displayName.empty()) settings.emplace_back("display", service.displayName);
      settings.emplace_back("state", service.running ? "running" : "stopped");
      if (!list(service.name, "service " + formats::Cp932ToUtf8(service.name), service.binaryPath, settings))
        return std::nullopt;
    }
  }
  if (!s.windows.empty()) {
    out += "\n[Windows]\n";
    // The reader's Once refuses a second class name that folds to the same one, so such a machine
    // is refused here instead of producing a file that would not load.
    std::map<std::string, std::string> classes;
    for (const WindowSetting& window : s.windows) {
      const std::string what = "window of class " + formats::Cp932ToUtf8(window.className);
      if (!classes.emplace(formats::FoldName(window.className), window.title).second) {
        if (error) *error = what + ": machine.ini keeps one window of a class";
        return std::nullopt;
      }
      std::vector<std::pair<std::string, std::string>> settings;
      if (!window.program.empty()) settings.emplace_back("program", window.program);
      settings.emplace_back("close", ms(window.closeAfterMs));
      if (!list(window.className, what, window.title, settings)) return std::nullopt;
    }
  }
  if (!s.programs.empty()) {
    out += "\n[Programs]\n";
    for (const ProgramSetting& program : s.programs) {
      const std::string what = "program " + formats::Cp932ToUtf8(program.path);
      std::string why;
      // The kind and settings are checked again with MakeProgram. An empty kind is taken to mean a
      // program whose behaviour a test wrote, which cannot be saved.
      if (!MakeProgram(program.kind, program.settings, &why)) {
        if (error) *error = what + ": " + (program.kind.empty() ? "its behaviour is a test's own: " : "") + why;
        return std::nullopt;
      }
      // The settings map becomes a list of pairs in the map's key order.
      if (!list(program.path, what, program.kind, {program.settings.begin(), program.settings.end()}))
        return std::nullopt;
    }
  }
  if (!s.heldFiles.empty()) {
    out += "\n[HeldFiles]\n";
    for (const HeldFileSetting& held : s.heldFiles) {
      // The release time is the first field. Access and share are always written, as "none" when
      // zero.
      if (!list(held.path, "held file " + formats::Cp932ToUtf8(held.path), ms(held.releaseAfterMs),
                {{"access", RightsText(held.access, kRights)}, {"share", RightsText(held.share, kShares)}}))
        return std::nullopt;
    }
  }
  // The whole file text, which the caller writes as machine.ini.
  return out;
}

}  // namespace platform::sim
