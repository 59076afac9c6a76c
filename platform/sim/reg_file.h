// Reading and writing registry files in the text format of regedit, so a test
// can seed the simulated machine from a .reg fixture and a machine's registry
// can be saved and loaded again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/registry.h"

namespace platform::sim {

// Applies a .reg file to registry. Returns true on success; otherwise sets
// *error (when given) to "line N: <what is wrong>" and leaves registry exactly
// as it was: a file is applied whole or not at all.
//
// Text encoding: a UTF-16LE byte-order mark means UTF-16LE (as regedit 5
// writes), a UTF-8 mark means UTF-8; without a mark the file is UTF-8 when it
// is well-formed UTF-8 holding at least one non-ASCII byte, and ANSI (code
// page 932) otherwise. Text is read as characters before it is parsed, so a
// second byte 0x5C of a double-byte character is never taken for a
// backslash. Names and strings are stored as the ANSI text RegQueryValueExA
// would give; characters with no ANSI form become '?' (or Windows' best fit).
//
// The first line must be "REGEDIT4" or "Windows Registry Editor Version
// 5.00" (leading blanks allowed). Then, one item a line:
//   [HKEY_LOCAL_MACHINE\Path]   creates the key (full root names only)
//   [-HKEY_CURRENT_USER\Path]   deletes the key and all below it, if present
//   "name"="text"  @="text"     REG_SZ with its terminating zero; escapes \\ \" \n \r
//   "name"=dword:0000abcd       REG_DWORD, one to eight hex digits
//   "name"=hex:01,02            REG_BINARY; hex(N): any type N (hex), e.g.
//                               hex(2) REG_EXPAND_SZ, hex(7) REG_MULTI_SZ, hex(b) QWORD
//   "name"=-                    deletes the value
//   ; or # comment, blank line
// Blanks may surround '=' and a ';' comment may end a value line. A hex list
// continues on the next line when its line ends with ",\" (the next line's
// leading blanks are skipped, as are comment lines in between; a blank line
// there is an error).
// The data of hex(1), hex(2) and hex(7) is UTF-16LE in a "Version 5.00" file
// and is converted to ANSI (a trailing odd byte, half a UTF-16 unit, is
// dropped); in a REGEDIT4 file it is ANSI already and stored byte for byte.
// The header decides this, not the file's encoding. Hex data is stored as
// given: a string without its terminating zero stays without it.
bool ImportRegFile(std::string_view fileBytes, Registry& registry, std::string* error = nullptr);

// Returns the whole registry as a REGEDIT4 file: ANSI (code page 932) text
// with CRLF line ends, keys in tree order (a key before its subkeys, siblings
// in creation order), values in creation order, every key written even when
// empty, root keys only when they hold values. A REG_SZ value that cannot be
// written as "..." and read back identically (no terminating zero, a zero
// inside, a line break, bytes that are not valid code page 932 text) is
// written as hex(1): so its bytes survive; a REG_DWORD that is not four bytes
// is written as hex(4):. Hex lines are wrapped at 80 columns as regedit does.
// Returns nothing and sets *error (when given) when a key or value name could
// not be read back the same: a key name holding a line break, or a name whose
// bytes are not valid code page 932 text.
std::optional<std::string> ExportRegFile(const Registry& registry, std::string* error = nullptr);

// Returns the same file as ExportRegFile in UTF-8 with a UTF-8 byte-order
// mark, so that ImportRegFile reads it by its mark: an ANSI file without one
// is read as UTF-8 when its bytes happen to be valid UTF-8 (a value "ﾃｨ",
// bytes C3 A8, would come back as "è"). The text is the same characters, so
// whatever ExportRegFile can write reads back byte for byte. This is how a
// machine folder keeps its registry; Wine's regedit wants the ANSI form.
std::optional<std::string> ExportRegFileWithUtf8Mark(const Registry& registry, std::string* error = nullptr);

// Returns the key at path under root and everything below it as a REGEDIT4
// file, as above. Returns nothing when the key does not exist or a name
// cannot be written (reason in *error).
std::optional<std::string> ExportRegFile(const Registry& registry, RootKey root, std::string_view path,
                                         std::string* error = nullptr);

}  // namespace platform::sim
