// Text files that people write by hand (machine.ini, the attribute manifests
// of drive folders, update lists): how their bytes become text, how the text
// splits into numbered lines, and the blanks and name comparison of the
// profile functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Returns the UTF-8 text of a file's bytes, choosing the encoding the way
// ImportRegFile does: a UTF-16LE, UTF-16BE or UTF-8 byte-order mark selects
// that encoding (the mark is dropped); without one the bytes are UTF-8 when
// they are well-formed UTF-8, and code page 932 otherwise (so a file written
// on Linux and one written by a Japanese Windows editor both read as meant).
// Returns nothing, with *error set to "line N: ..." (when given), when the
// text after a UTF-8 mark is not well-formed UTF-8.
std::optional<std::string> DecodeTextFile(std::string_view bytes, std::string* error = nullptr);

// One line of a text, without its line end.
struct TextLine {
  int number = 0;  // 1 for the first line
  std::string_view text;
};

// Splits text at CR, LF and CR LF, as the profile functions of Windows do.
// The views point into text. A final line end does not start another line.
std::vector<TextLine> SplitLines(std::string_view text);

// Returns text without the blanks that the profile functions drop around
// lines, names and values: space, tab, LF, VT, FF, CR and Ctrl-Z.
std::string_view TrimProfileBlanks(std::string_view text);

// true when a and b are equal ignoring the case of ASCII letters (how the
// profile functions compare section and key names).
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

}  // namespace formats
