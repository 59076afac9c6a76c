#include "formats/pe_text.h"

#include <cstdint>

namespace formats::pe {

char16_t UpcaseLatin(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x00E0) return c;
  // Latin-1: U+00E0..U+00FE except the division sign U+00F7.
  if (c <= 0x00FE) return c == 0x00F7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0x00FF) return 0x0178;
  // Latin Extended-A pairs capital and small letter in neighbouring code
  // points; which of the two is the small one flips at U+0139 and U+0179.
  bool oddIsSmall = (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) ||
                    (c >= 0x014A && c <= 0x0177);
  bool evenIsSmall = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  if (oddIsSmall && (c & 1)) return static_cast<char16_t>(c - 1);
  if (evenIsSmall && !(c & 1)) return static_cast<char16_t>(c - 1);
  return c;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpcaseLatin(a[i]) != UpcaseLatin(b[i])) return false;
  }
  return true;
}

}  // namespace formats::pe
