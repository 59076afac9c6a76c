// Text conversions of the simulated machine, whose ANSI code page is 932
// (Shift-JIS as Windows defines it). Every function here answers the way
// MultiByteToWideChar / WideCharToMultiByte with flags 0 answer on a Japanese
// Windows, so that host tests see the same bytes the real program would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::sim {

// The machine's ANSI code page number.
inline constexpr unsigned kAnsiCodePage = 932;

// true when b starts a two-byte character in code page 932 (0x81-0x9F, 0xE0-0xFC).
bool IsDbcsLeadByte(uint8_t b);

// Returns the length in bytes (1 or 2) of the character starting at text[i]:
// 2 only for a lead byte that has a following byte, whatever that byte is, so
// walking a string with it never splits a pair and never runs past the end.
std::size_t AnsiCharLength(std::string_view text, std::size_t i);

// Returns the UTF-16 form of ANSI text. A lead byte followed by a byte that does
// not complete a character, and a lead byte at the end, become U+30FB, the
// code page's default character; a lead byte followed by a zero byte gives
// U+30FB and then the zero, as on Windows.
std::u16string AnsiToUtf16(std::string_view ansi);

// Returns the ANSI bytes of one UTF-16 code unit: its exact mapping, else the
// best-fit character Windows substitutes (e.g. U+00E9 -> 'e'), else '?'.
// Surrogates have no mapping, so a surrogate pair gives "??", as on Windows.
// *exact (when given) is set to true only for an exact mapping.
std::string Utf16UnitToAnsi(char16_t unit, bool* exact = nullptr);

// Returns ANSI text for UTF-16 text, unit by unit as Utf16UnitToAnsi.
// *lossless (when given) is set to true when every unit mapped exactly.
std::string Utf16ToAnsi(std::u16string_view text, bool* lossless = nullptr);

// Returns UTF-16 for UTF-8 text. Invalid sequences become U+FFFD the way
// MultiByteToWideChar(CP_UTF8, 0) replaces them (one U+FFFD per rejected
// prefix, checked after its second byte). *valid (when given) is set to true
// when the input was well-formed UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* valid = nullptr);

// Returns UTF-8 for UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Returns ANSI text for UTF-8 text. *ok is set to true when the input was
// well-formed and every character has an exact ANSI mapping; otherwise the
// result still holds the best the machine can do ('?' and best-fit substitutes).
// ok may be null.
std::string Utf8ToAnsi(std::string_view utf8, bool* ok);

// Returns UTF-8 for ANSI text (invalid pairs read as U+30FB, as AnsiToUtf16).
std::string AnsiToUtf8(std::string_view ansi);

// Returns a form of an ANSI name in which two names Windows treats as equal
// ignoring case are byte-equal. ASCII letters are upper-cased except where
// they are the second byte of a double-byte character; the double-byte
// letters with case (full-width Latin, Greek, Cyrillic, small Roman numerals)
// are folded to their capitals too, and a character with two encodings in
// the code page folds to one of them, because Windows compares names after
// converting them to UTF-16. Bytes that are not a valid character are kept.
std::string FoldCaseAnsi(std::string_view name);

// true when a and b are the same name ignoring case (see FoldCaseAnsi).
bool EqualsNoCaseAnsi(std::string_view a, std::string_view b);

}  // namespace platform::sim
