// Walking 8-bit path texts character by character in the system's ANSI code
// page, so that the second byte of a double-byte character (which may be
// 0x5C, the byte of "\") is never taken for a separator. The update list's
// file names, the folder texts that get a final "\" and the checks of
// upkit all use these, so they split paths the same way.
#pragma once

#include <string_view>

namespace package {

// true when the last character of text is the single-byte character c.
bool EndsWithCharacter(std::string_view text, char c);

// true when the last characters of text are ending, byte for byte (letter
// case counts) and starting on a character of text: a double-byte character
// whose second byte equals the first byte of ending does not end in it.
// false when text is shorter than ending.
bool EndsWithText(std::string_view text, std::string_view ending);

// Returns the text after the last "\" of path; empty when path holds no "\"
// or nothing follows the last one.
std::string_view FileNameOfPath(std::string_view path);

// Returns the drive and folder part of path: the text up to and including
// its last ""; empty when path holds no "".
std::string_view FolderOfPath(std::string_view path);

}  // namespace package
