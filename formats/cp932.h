// Code page 932 (Shift-JIS as Windows defines it), the ANSI code page of the
// target systems: one codec for the simulated machine and the package tools.
//
// The conversions answer as MultiByteToWideChar / WideCharToMultiByte with
// flags 0 answer on a Japanese Windows: where the C library's CP932 tables
// differ from Windows they are corrected (the JIS X 0208 readings it maps
// beside Windows' own look-alikes, the single bytes and best-fit
// substitutes Windows has and it lacks). Texts that the project writes for
// Windows go through Utf8ToCp932Exact, which writes a character only when
// Windows reads it back as that character.
//
// IsCp932LeadByte and Cp932CharLength are plain rules; the conversions build
// their tables from the host's iconv and so exist in host builds only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// U+30FB (KATAKANA MIDDLE DOT), what Windows reads a byte sequence that is
// no character of the code page as.
inline constexpr char16_t kCp932DefaultChar = 0x30FB;

// true when b starts a two-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsCp932LeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Returns the length in bytes (1 or 2) of the character starting at text[i]:
// 2 only for a lead byte that has a following byte, whatever that byte is, so
// walking a string with it never splits a pair and never runs past the end.
inline std::size_t Cp932CharLength(std::string_view text, std::size_t i) {
  return IsCp932LeadByte(static_cast<std::uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Returns the UTF-16 form of code page 932 text. A lead byte followed by a
// byte that does not complete a character, and a lead byte at the end,
// become invalid (by default U+30FB, as on Windows); a lead byte followed by
// a zero byte gives invalid and then the zero.
std::u16string Cp932ToUtf16(std::string_view text, char16_t invalid = kCp932DefaultChar);

// Returns the UTF-8 form of code page 932 text, read as Cp932ToUtf16 reads it.
std::string Cp932ToUtf8(std::string_view text, char16_t invalid = kCp932DefaultChar);

// Returns the code page 932 bytes of one UTF-16 code unit: its exact
// mapping, else the best-fit character Windows substitutes (e.g. U+00E9 ->
// 'e'), else '?'. Surrogates have no mapping, so a surrogate pair gives
// "??", as on Windows. *exact (when given) is set to true only for an exact
// mapping.
std::string Utf16UnitToCp932(char16_t unit, bool* exact = nullptr);

// Returns code page 932 text for UTF-16 text, unit by unit as
// Utf16UnitToCp932. *lossless (when given) is set to true when every unit
// mapped exactly.
std::string Utf16ToCp932(std::u16string_view text, bool* lossless = nullptr);

// Returns code page 932 text for UTF-8 text. *ok (when given) is set to true
// when the input was well-formed and every character has an exact mapping;
// otherwise the result still holds the best Windows does ('?' and best-fit
// substitutes).
std::string Utf8ToCp932(std::string_view utf8, bool* ok = nullptr);

// Converts UTF-8 text to the code page 932 bytes Windows uses for each
// character, refusing what Windows would not read back the same, with one
// exception: the JIS X 0208 readings that Unix and Mac input methods produce
// where Windows uses a look-alike of its own are written as the byte pair
// both readings share, which Windows then shows as its own character:
//
//   U+301C WAVE DASH             -> 0x8160 (U+FF5E FULLWIDTH TILDE on Windows)
//   U+2016 DOUBLE VERTICAL LINE  -> 0x8161 (U+2225 PARALLEL TO)
//   U+2212 MINUS SIGN            -> 0x817C (U+FF0D FULLWIDTH HYPHEN-MINUS)
//   U+2014 EM DASH               -> 0x815C (U+2015 HORIZONTAL BAR)
//   U+00A2 CENT SIGN             -> 0x8191 (U+FFE0 FULLWIDTH CENT SIGN)
//   U+00A3 POUND SIGN            -> 0x8192 (U+FFE1 FULLWIDTH POUND SIGN)
//   U+00AC NOT SIGN              -> 0x81CA (U+FFE2 FULLWIDTH NOT SIGN)
//
// Every other character without an exact mapping is refused, among them
// U+00A5 YEN SIGN and U+203E OVERLINE, which the C library would quietly
// write as '\' and '~'. Returns true and sets *out; otherwise returns false,
// leaves *out unspecified and sets *error to one phrase naming the first
// offending character and its column (counted in characters from 1), such
// as "column 12: U+00E9 has no Shift-JIS (code page 932) form". Malformed
// UTF-8 is refused the same way.
bool Utf8ToCp932Exact(std::string_view utf8, std::string* out, std::string* error);

}  // namespace formats
