/*
 * Converts between UTF-16 and UTF-8. AppendUtf8 encodes one code point. Utf16ToUtf8 pairs
 * surrogates and feeds each code point to it. Utf8ToUtf16 drives NextUtf8 over the input and
 * splits code points of U+10000 and up back into surrogate pairs. NextUtf8 advances the shared
 * index *i by at least one byte on success and on failure alike, so the caller's loop always moves
 * forward and each malformed run yields exactly one U+FFFD.
 */
#include "formats/utf8.h"

namespace formats {
namespace {

// Written in place of each unpaired surrogate and each malformed UTF-8 sequence.
constexpr char32_t kReplacementChar = 0xFFFD;

// Continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Two bytes carry 11 bits. For example, U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // With cp at most U+10FFFF, cp >> 18 is at most 4, so the lead byte stays at or below 0xF4.
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Each UTF-16 unit yields at most 3 bytes, and a pair of two units yields 4, so this reserve is
  // never exceeded.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one forms one code point. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // Skips the low surrogate that was just consumed.
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      // A lone low surrogate, or a high one at the end or followed by a non-low unit, is replaced
      // here, and the following unit is then read on its own.
      AppendUtf8(out, kReplacementChar);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

bool NextUtf8(std::string_view utf8, std::size_t* i, char32_t* cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  const unsigned char lead = byte(*i);
  if (lead < 0x80) {
    *cp = lead;
    ++*i;
    return true;
  }
  // A stray continuation byte, C0/C1 (always overlong) and F5 and above
  // (beyond U+10FFFF) are rejected on their own.
  if (lead < 0xC2 || lead > 0xF4) {
    ++*i;
    return false;
  }
  // The lead's range gives the length: C2..DF is two bytes, E0..EF is three and F0..F4 is four.
  // The mask keeps the lead's 5, 4 or 3 payload bits.
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  std::size_t used = 1;
  while (used < length) {
    // A missing or non-continuation byte ends the sequence before that byte. The lead and the
    // continuations read so far are dropped, and the offending byte is read again as a lead on the
    // next call.
    if (*i + used >= utf8.size() || !IsContinuation(byte(*i + used))) {
      *i += used;
      return false;
    }
    value = value << 6 | (byte(*i + used) & 0x3F);
    ++used;
    // Windows judges overlong forms, surrogates and values past U+10FFFF
    // once the second byte is in, and drops both bytes together.
    if (used == 2 && ((length == 3 && (value < 0x20 || (value >= 0x360 && value < 0x380))) ||
                      (length == 4 && (value < 0x10 || value > 0x10F)))) {
      *i += used;
      // Here value is the lead's payload plus six bits. For three bytes, below 0x20 means below
      // U+0800, and 0x360..0x37F means U+D800..U+DFFF. For four bytes, below 0x10 means below
      // U+10000, and above 0x10F means above U+10FFFF.
      return false;
    }
  }
  *i += used;
  *cp = value;
  return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8, bool* valid) {
  std::u16string out;
  // One UTF-16 unit per input byte is an upper bound, because a sequence or malformed run of n
  // bytes yields at most n units.
  out.reserve(utf8.size());
  bool ok = true;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (!NextUtf8(utf8, &i, &cp)) {
      out.push_back(static_cast<char16_t>(kReplacementChar));
      ok = false;
    } else if (cp >= 0x10000) {
      // For example, U+1F600 - 0x10000 = 0xF600 gives 0xD800|0x3D = D83D and 0xDC00|0x200 = DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | cp >> 10));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  if (valid) *valid = ok;
  return out;
}

}  // namespace formats
