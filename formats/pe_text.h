// UTF-16 helpers for resource names and strings.
#pragma once

#include <string>
#include <string_view>

namespace formats::pe {

// Returns c upper-cased the way resource names are compared: lower-case
// ASCII, Latin-1 and Latin Extended-A letters map to their capital (U+00FF to
// U+0178); everything else, including letters without a single-unit capital in
// those blocks (U+00B5, U+00DF, U+0131, U+0138, U+0149, U+017F), is unchanged.
char16_t UpcaseLatin(char16_t c);

// Returns true when a and b hold the same text once both are upper-cased with
// UpcaseLatin.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// Returns text converted to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of code point cp (at most U+10FFFF) to out.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace formats::pe
