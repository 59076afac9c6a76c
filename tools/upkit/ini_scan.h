// The package tools' names for the profile scanner of formats/ini_scan.h
// and the line rules of formats/text_file.h.
#pragma once

#include <string_view>
#include <vector>

#include "formats/ini_scan.h"
#include "formats/text_file.h"

namespace upkit {

using formats::IniDocument;
using formats::IniIssue;
using formats::IniKey;
using formats::IniSection;
using formats::ScanIni;

// true when a and b are equal ignoring the case of ASCII letters.
inline bool EqualsAsciiNoCase(std::string_view a, std::string_view b) { return formats::EqualsNoCaseAscii(a, b); }

// Returns the lines of text (split at CR LF, LF or CR) without their ends.
inline std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const formats::TextLine& line : formats::SplitLines(text)) lines.push_back(line.text);
  return lines;
}

}  // namespace upkit
