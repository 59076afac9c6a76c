#include "formats/name_fold.h"

#include <cstdint>

#include "formats/cp932.h"

namespace formats {

namespace {

// A double-byte character as its two bytes in one number (lead << 8 | trail).
using Code = std::uint16_t;

constexpr Code Pair(unsigned lead, unsigned trail) { return static_cast<Code>(lead << 8 | trail); }

// Index of a trail byte among the trail bytes of code page 932 (0x40-0x7E,
// then 0x80-0xFC): consecutive characters of a row in the code page's order.
constexpr int TrailIndex(unsigned trail) { return trail < 0x80 ? trail - 0x40 : trail - 0x41; }
constexpr unsigned TrailAt(int index) { return index < 0x3F ? 0x40 + index : 0x41 + index; }

// Characters that the code page spells twice (or three times), each with the
// spelling Windows writes when it converts the character back: the NEC
// special characters that repeat JIS row 2, and the IBM extension's symbols
// that repeat NEC's.
struct Alias {
  Code from;
  Code to;
};
constexpr Alias kAliases[] = {
    {Pair(0x87, 0x90), Pair(0x81, 0xE0)},  // ≒
    {Pair(0x87, 0x91), Pair(0x81, 0xDF)},  // ≡
    {Pair(0x87, 0x92), Pair(0x81, 0xE7)},  // ∫
    {Pair(0x87, 0x95), Pair(0x81, 0xE3)},  // √
    {Pair(0x87, 0x96), Pair(0x81, 0xDB)},  // ⊥
    {Pair(0x87, 0x97), Pair(0x81, 0xDA)},  // ∠
    {Pair(0x87, 0x9A), Pair(0x81, 0xE6)},  // ∵
    {Pair(0x87, 0x9B), Pair(0x81, 0xBF)},  // ∩
    {Pair(0x87, 0x9C), Pair(0x81, 0xBE)},  // ∪
    {Pair(0xEE, 0xF9), Pair(0x81, 0xCA)},  // ¬
    {Pair(0xFA, 0x54), Pair(0x81, 0xCA)},  // ¬
    {Pair(0xEE, 0xFA), Pair(0xFA, 0x55)},  // ￤
    {Pair(0xEE, 0xFB), Pair(0xFA, 0x56)},  // ＇
    {Pair(0xEE, 0xFC), Pair(0xFA, 0x57)},  // ＂
    {Pair(0xFA, 0x58), Pair(0x87, 0x8A)},  // ㈱
    {Pair(0xFA, 0x59), Pair(0x87, 0x82)},  // №
    {Pair(0xFA, 0x5A), Pair(0x87, 0x84)},  // ℡
    {Pair(0xFA, 0x5B), Pair(0x81, 0xE6)},  // ∵
};

// Returns the folded spelling of one double-byte character.
Code FoldPair(Code c) {
  const unsigned lead = c >> 8;
  const unsigned trail = c & 0xFF;
  // Full-width Latin ａ-ｚ (82 81-82 9A) to Ａ-Ｚ (82 60-82 79).
  if (lead == 0x82 && trail >= 0x81 && trail <= 0x9A) return Pair(0x82, trail - 0x21);
  // Greek α-ω (83 BF-83 D6) to Α-Ω (83 9F-83 B6).
  if (lead == 0x83 && trail >= 0xBF && trail <= 0xD6) return Pair(0x83, trail - 0x20);
  // Cyrillic а-я (84 70-84 91, without 84 7F) to А-Я (84 40-84 60).
  if (lead == 0x84 && trail >= 0x70 && trail <= 0x91 && trail != 0x7F)
    return Pair(0x84, trail < 0x80 ? trail - 0x30 : trail - 0x31);
  // Roman numerals: the small ones (FA 40-FA 49, and NEC's selection of the
  // IBM extension at EE EF-EE F8) and the IBM extension's capitals
  // (FA 4A-FA 53) to the NEC capitals Ⅰ-Ⅹ (87 54-87 5D).
  if (lead == 0xFA && trail >= 0x40 && trail <= 0x53) return Pair(0x87, 0x54 + (trail - 0x40) % 10);
  if (lead == 0xEE && trail >= 0xEF && trail <= 0xF8) return Pair(0x87, 0x54 + (trail - 0xEF));
  // NEC's selection of the IBM extension's kanji (ED 40-EE EC) to the IBM
  // extension itself (FA 5C-FC 4B): the same 360 characters in the same order.
  if ((lead == 0xED || (lead == 0xEE && trail <= 0xEC)) && trail >= 0x40 && trail != 0x7F &&
      trail <= 0xFC) {
    const int index = (lead - 0xED) * 188 + TrailIndex(trail) + TrailIndex(0x5C);
    return Pair(0xFA + index / 188, TrailAt(index % 188));
  }
  for (const Alias& a : kAliases)
    if (a.from == c) return a.to;
  return c;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (IsCp932LeadByte(b) && i + 1 < out.size()) {
      const Code folded = FoldPair(Pair(b, static_cast<unsigned char>(out[i + 1])));
      out[i] = static_cast<char>(folded >> 8);
      out[i + 1] = static_cast<char>(folded & 0xFF);
      ++i;
    } else if (b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 0x20);
    }
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldName(a) == FoldName(b);
}

}  // namespace formats
