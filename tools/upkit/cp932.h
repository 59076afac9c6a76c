// Code page 932 texts as the package tools show and check them. The codec
// itself is formats/cp932.h.
#pragma once

#include <string>
#include <string_view>

#include "formats/cp932.h"
#include "formats/file_name.h"

namespace upkit {

// Returns the UTF-8 form of code page 932 text for messages and host file
// names: read as Windows reads it, except that a byte sequence that is no
// character becomes U+FFFD, the mark readers know for it.
inline std::string Cp932ToUtf8(std::string_view text) { return formats::Cp932ToUtf8(text, u'\uFFFD'); }

// Returns the text after the last '\' of a code page 932 path, stepping over
// double-byte characters so that a trail byte 0x5C is never taken for a
// separator. Empty when there is no '\' or nothing follows the last one.
std::string Cp932FileName(std::string_view path);

// true when a code page 932 file name can name a file on Windows (the rule
// of formats/file_name.h).
using formats::IsWindowsFileName;

}  // namespace upkit
