// UTF-16 helpers for resource names and strings.
#pragma once

#include <string>
#include <string_view>

#include "formats/utf8.h"

namespace formats::pe {

// Returns c upper-cased the way resource names are compared: lower-case
// ASCII, Latin-1 and Latin Extended-A letters map to their capital (U+00FF to
// U+0178); everything else, including letters without a single-unit capital in
// those blocks (U+00B5, U+00DF, U+0131, U+0138, U+0149, U+017F), is unchanged.
char16_t UpcaseLatin(char16_t c);

// Returns true when a and b hold the same text once both are upper-cased with
// UpcaseLatin.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// The UTF-8 conversions of formats/utf8.h, also by their resource-reading names.
using formats::AppendUtf8;
using formats::Utf16ToUtf8;

}  // namespace formats::pe
