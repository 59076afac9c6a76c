// UTF-8 and UTF-16, as Windows converts between them: one encoder, and one
// decoder whose idea of a malformed sequence is MultiByteToWideChar's
// (CP_UTF8, flags 0).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

// Appends the UTF-8 form of code point cp (at most U+10FFFF) to out.
void AppendUtf8(std::string& out, char32_t cp);

// Returns text converted to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Reads one character of utf8 at *i. Returns true with *cp set and *i past
// the character when it is well-formed: no overlong form, no surrogate,
// nothing past U+10FFFF, no missing continuation byte. Otherwise returns
// false with *i past the bytes Windows drops as one malformed sequence (a
// lead byte alone, or a lead byte and the continuation bytes that still fit
// it; an overlong form, a surrogate or a value past U+10FFFF is known after
// the second byte and dropped with it). *i must be below utf8.size().
bool NextUtf8(std::string_view utf8, std::size_t* i, char32_t* cp);

// Returns UTF-16 for UTF-8 text; each malformed sequence (see NextUtf8)
// becomes one U+FFFD, as MultiByteToWideChar(CP_UTF8, 0) gives it. *valid
// (when given) is set to true when the input was well-formed UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* valid = nullptr);

}  // namespace formats
