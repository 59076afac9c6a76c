// The program's own string table: message texts, captions and the registry
// key paths that a package for another release changes as data.
#pragma once

#include <cstddef>
#include <string>

namespace package {

// Loads string id of the running program's string table, in the system's
// ANSI code page, into *out. Returns false, with *out empty, when the string
// is missing, empty, or longer than maxBytes (it would be cut to some other
// text).
bool LoadProgramString(unsigned id, std::string* out, std::size_t maxBytes = 1023);

// Returns string id of the running program's string table, or "" when it
// is missing or longer than 1023 bytes.
std::string ProgramString(unsigned id);

// The longest registry key path the string table may give.
inline constexpr std::size_t kKeyPathMaxBytes = 510;

// Loads a registry key path (such as the product's App Paths or uninstall
// key) from string id; false when it is missing or longer than
// kKeyPathMaxBytes.
inline bool LoadKeyPath(unsigned id, std::string* out) {
  return LoadProgramString(id, out, kKeyPathMaxBytes);
}

}  // namespace package
