/*
 * Scans profile text line by line into an IniDocument, with IniScanner holding both the document
 * being built and the comment syntax. ScanIni first adds a nameless leading section, so Key always
 * has a current section, and then sends each trimmed, non-comment line to Section or Key. Both
 * methods keep every line they read, while byName_ maps each folded name to the index of its first
 * section or key. As a result, Find and Value see what a profile reader sees, and any later repeat
 * becomes an issue.
 */
#include "formats/ini_scan.h"

#include "formats/text_file.h"

namespace formats {

namespace {

// Returns name with ASCII capitals made small, the form names are indexed by.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

std::string SectionLabel(const IniSection& s) { return "[" + s.name + "]"; }

}  // namespace

// Builds a document line by line, keeping the indexes current.
struct IniScanner {
  IniDocument doc;
  IniSyntax syntax;

  // Only the first character of text that is already trimmed is tested. With an empty
  // commentStarts, no text counts as a comment.
  bool IsComment(std::string_view text) const {
    return !text.empty() && syntax.commentStarts.find(text.front()) != std::string_view::npos;
  }

  void Issue(IniIssue::Kind kind, int line, int firstLine, std::string section, std::string key, std::string text) {
    doc.issues.push_back({kind, line, firstLine, std::move(section), std::move(key), std::move(text)});
  }

  void Section(std::string_view line, int number) {
    // Taking the last ']' means "[a]b]" names section "a]b", and "[]" gives an empty name.
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) {
      Issue(IniIssue::Kind::kUnclosedSection, number, 0, std::string(line), "",
            "\"[\" without \"]\": the line is ignored");
      return;
    }
    IniSection section;
    section.name = std::string(TrimProfileBlanks(line.substr(1, close - 1)));
    section.line = number;
    // emplace leaves an existing entry in place, so byName_ keeps pointing at the first section of
    // that folded name. The duplicate is still appended to sections.
    const auto [first, added] = doc.byName_.emplace(Folded(section.name), doc.sections.size());
    if (!added) {
      const int firstLine = doc.sections[first->second].line;
      Issue(IniIssue::Kind::kDuplicateSection, number, firstLine, section.name, "",
            "section [" + section.name + "] appears again (first on line " + std::to_string(firstLine) +
                "); only the first is read");
    }
    const std::string_view after = TrimProfileBlanks(line.substr(close + 1));
    // Trailing text that starts a comment is allowed without an issue.
    if (!after.empty() && !IsComment(after)) {
      Issue(IniIssue::Kind::kTextAfterSection, number, 0, section.name, std::string(after),
            "text after " + SectionLabel(section) + " is ignored: " + std::string(after));
    }
    doc.sections.push_back(std::move(section));
  }

  void Key(std::string_view line, int number) {
    // sections is never empty, because ScanIni adds the leading section before any line is read.
    IniSection& current = doc.sections.back();
    IniKey key;
    key.line = number;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      key.name = std::string(line);
      // Before the first section this issue is skipped, and the kBeforeSections issue below is
      // reported instead.
      if (current.line != 0)
        Issue(IniIssue::Kind::kNoEquals, number, 0, current.name, key.name,
              "no '=' in \"" + key.name + "\" in " + SectionLabel(current));
    } else {
      key.name = std::string(TrimProfileBlanks(line.substr(0, eq)));
      key.value = std::string(TrimProfileBlanks(line.substr(eq + 1)));
    }
    if (current.line == 0) {
      Issue(IniIssue::Kind::kBeforeSections, number, 0, "", key.name, "text before the first section");
    } else if (key.value && key.name.empty()) {
      Issue(IniIssue::Kind::kEmptyKeyName, number, 0, current.name, "",
            "a key without a name in " + SectionLabel(current));
    } else {
      const auto [first, added] = current.byName_.emplace(Folded(key.name), current.keys.size());
      if (!added) {
        const int firstLine = current.keys[first->second].line;
        Issue(IniIssue::Kind::kDuplicateKey, number, firstLine, current.name, key.name,
              "key " + key.name + " appears again in " + SectionLabel(current) + " (first on line " +
                  std::to_string(firstLine) + ")");
      }
    }
    // Every key line is appended, whether it was indexed or not, so keys mirrors the file.
    current.keys.push_back(std::move(key));
  }
};

const IniKey* IniSection::Find(std::string_view wanted) const {
  const auto it = byName_.find(Folded(wanted));
  if (it == byName_.end()) return nullptr;
  return &keys[it->second];
}

const IniSection* IniDocument::Find(std::string_view wanted) const {
  const auto it = byName_.find(Folded(wanted));
  return it == byName_.end() ? nullptr : &sections[it->second];
}

// A key without '=' is found, but its nullopt value is returned as absent.
std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  const IniSection* s = Find(section);
  if (!s) return std::nullopt;
  const IniKey* k = s->Find(key);
  if (!k) return std::nullopt;
  return k->value;
}

IniDocument ScanIni(std::string_view text, const IniSyntax& syntax) {
  IniScanner scanner;
  scanner.syntax = syntax;
  // The leading section is never entered in byName_. Find("") therefore returns nullptr unless a
  // "[]" line exists.
  scanner.doc.sections.emplace_back();
  for (const TextLine& raw : SplitLines(text)) {
    const std::string_view line = TrimProfileBlanks(raw.text);
    if (line.empty() || scanner.IsComment(line)) continue;
    if (line.front() == '[') {
      scanner.Section(line, raw.number);
    } else {
      scanner.Key(line, raw.number);
    }
  }
  return std::move(scanner.doc);
}

}  // namespace formats
