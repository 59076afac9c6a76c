// One rule for comparing file and registry names without regard to case, in
// the ANSI code page of the target systems (932). Windows compares names in
// UTF-16 after upper-casing them, so the rule works on whole characters: the
// second byte of a double-byte character is never folded as a letter of its
// own ("ア" 83 41 and "ヂ" 83 61 are different names), the double-byte
// letters that have case fold to their capitals, and a character that the
// code page spells in two ways is one character.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// Returns the folded form of name: two names are the same name without
// regard to case exactly when their folded forms are byte-equal. ASCII
// letters become capitals; a lead byte and the byte after it are one
// character, folded as a whole: full-width Latin, Greek and Cyrillic small
// letters and the small Roman numerals become their capitals, and a
// character with a second spelling in the code page (the NEC and IBM
// extensions) takes the spelling that Windows writes for it. Every other
// byte, including a lead byte at the end and pairs that are no character,
// is kept as it is. The folded form has the same length as name.
std::string FoldName(std::string_view name);

// true when a and b name the same file or key without regard to case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace formats
