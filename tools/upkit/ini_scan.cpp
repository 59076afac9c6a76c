#include "tools/upkit/ini_scan.h"

namespace upkit {

namespace {

// The blanks the profile functions drop around lines, names and values.
bool IsBlank(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x1A; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only ASCII A to Z is folded, so code page 932 lead and trail bytes compare unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

std::string SectionLabel(const IniSection& s) { return "[" + s.name + "]"; }

}  // namespace

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Splits at CR, LF or CRLF, and CRLF counts as one break. A break at the very end adds no empty
// line: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

const IniKey* IniSection::Find(std::string_view wanted) const {
  for (const IniKey& k : keys)
    if (EqualsAsciiNoCase(k.name, wanted)) return &k;
  return nullptr;
}

// The line-0 placeholder is never found by name, not even by an empty name.
const IniSection* IniDocument::Find(std::string_view wanted) const {
  for (const IniSection& s : sections)
    if (s.line != 0 && EqualsAsciiNoCase(s.name, wanted)) return &s;
  return nullptr;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  const IniSection* s = Find(section);
  if (!s) return std::nullopt;
  const IniKey* k = s->Find(key);
  if (!k) return std::nullopt;
  return k->value;
}

IniDocument ScanIni(std::string_view text) {
  IniDocument doc;
  doc.sections.emplace_back();
  int number = 0;
  for (std::string_view raw : SplitLines(text)) {
    ++number;
    const std::string_view line = Trim(raw);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // rfind takes the last ']', so "[a]b]" names the section "a]b", and any text after it, as in
      // "[a] x", is dropped.
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos) {
        doc.issues.push_back({IniIssue::Kind::kUnclosedSection, number, 0, std::string(line), "",
                              "\"[\" without \"]\": the line is ignored"});
        continue;
      }
      IniSection section;
      section.name = std::string(Trim(line.substr(1, close - 1)));
      section.line = number;
      // A repeated section is reported only once, against its first earlier match. It is still
      // appended, so its keys are stored but Find never reaches them.
      for (const IniSection& earlier : doc.sections) {
        if (earlier.line != 0 && EqualsAsciiNoCase(earlier.name, section.name)) {
          doc.issues.push_back({IniIssue::Kind::kDuplicateSection, number, earlier.line, section.name, "",
                                "section [" + section.name + "] appears again (first on line " +
                                    std::to_string(earlier.line) + "); only the first is read"});
          break;
        }
      }
      doc.sections.push_back(std::move(section));
      continue;
    }
    IniSection& current = doc.sections.back();
    IniKey key;
    key.line = number;
    const size_t eq = line.find('=');
    // A line without '=' becomes a key named by the whole line, with an empty value. It is
    // reported here only inside a real section, since text before the sections gets its own issue
    // below.
    if (eq == std::string_view::npos) {
      key.name = std::string(line);
      if (current.line != 0) {
        doc.issues.push_back({IniIssue::Kind::kNoEquals, number, 0, current.name, key.name,
                              "no '=' in \"" + key.name + "\" in " + SectionLabel(current)});
      }
    } else {
      key.name = std::string(Trim(line.substr(0, eq)));
      key.value = std::string(Trim(line.substr(eq + 1)));
    }
    if (current.line == 0) {
      doc.issues.push_back({IniIssue::Kind::kBeforeSections, number, 0, "", key.name, "text before the first section"});
    } else if (const IniKey* earlier = current.Find(key.name)) {
      doc.issues.push_back({IniIssue::Kind::kDuplicateKey, number, earlier->line, current.name, key.name,
                            "key " + key.name + " appears again in " + SectionLabel(current) + " (first on line " +
                                std::to_string(earlier->line) + ")"});
    }
    current.keys.push_back(std::move(key));
  }
  return doc;
}

}  // namespace upkit
