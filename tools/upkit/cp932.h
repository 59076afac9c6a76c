// Turning the UTF-8 texts of a package source into the Shift-JIS (code page
// 932) bytes the updater carries, exactly as Windows spells each character.
//
// A character is written only when Windows reads the bytes back as the same
// character, with one exception: the JIS X 0208 readings that Unix and Mac
// input methods produce where Windows uses a look-alike of its own. Those
// are written as the byte pair both readings share, which Windows then
// shows as its own character:
//
//   U+301C WAVE DASH             -> 0x8160 (U+FF5E FULLWIDTH TILDE on Windows)
//   U+2016 DOUBLE VERTICAL LINE  -> 0x8161 (U+2225 PARALLEL TO)
//   U+2212 MINUS SIGN            -> 0x817C (U+FF0D FULLWIDTH HYPHEN-MINUS)
//   U+2014 EM DASH               -> 0x815C (U+2015 HORIZONTAL BAR)
//   U+00A2 CENT SIGN             -> 0x8191 (U+FFE0 FULLWIDTH CENT SIGN)
//   U+00A3 POUND SIGN            -> 0x8192 (U+FFE1 FULLWIDTH POUND SIGN)
//   U+00AC NOT SIGN              -> 0x81CA (U+FFE2 FULLWIDTH NOT SIGN)
//
// Every other character without an exact Windows mapping is refused, among
// them U+00A5 YEN SIGN and U+203E OVERLINE, which glibc would quietly write
// as '\' and '~'. Host only: the conversion stands on glibc's iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace upkit {

// Returns true when b starts a double-byte character in code page 932
// (0x81-0x9F, 0xE0-0xFC).
bool IsCp932LeadByte(uint8_t b);

// Converts UTF-8 text to code page 932 as described above. Returns true and
// sets *out; otherwise returns false, leaves *out unspecified and sets *error
// to one phrase naming the first offending character and its column
// (counted in characters from 1), such as "column 12: U+00E9 has no
// Shift-JIS (code page 932) form". Malformed UTF-8 is refused the same way.
bool Utf8ToCp932(std::string_view utf8, std::string* out, std::string* error);

// Returns the UTF-8 form of code page 932 text, reading each byte pair as
// Windows does; a byte sequence that is no character becomes U+FFFD. Used to
// show list texts in messages and to name host files.
std::string Cp932ToUtf8(std::string_view text);

// Returns the text after the last '\' of a code page 932 path, stepping over
// double-byte characters so that a trail byte 0x5C is never taken for a
// separator. Empty when there is no '\' or nothing follows the last one.
std::string Cp932FileName(std::string_view path);

// Returns true when a code page 932 file name can name a file on Windows: not
// empty, not "." or "..", and without control characters or any of
// \ / : * ? " < > | outside double-byte characters.
bool IsWindowsFileName(std::string_view name);

}  // namespace upkit
