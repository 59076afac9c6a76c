// Checking an update package as the updater will meet it: the update list
// "UPLIST.INI", the change history "MSG.TXT" and one SZDD payload
// "%02d%02d.bin" per list entry, all resources of type "FILES". `upkit verify`
// runs these checks on a packed folder or a built executable, and `upkit
// pack` on what it is about to write, so that a package that packs is a
// package that verifies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace upkit {

// Verify assumes every folder the updater resolves on the user's machine (the
// install folder, the system folder, the suite's common and shared-library
// folders) is at most this many bytes, its final '\' included: room for
// "C:\Program Files (x86)\" and two folder levels of fifty characters each.
// A target path must then still fit the updater's 259 characters.
inline constexpr size_t kLongestBaseFolder = 128;

// The "FILES" resources of a package by name; names match ignoring the case
// of ASCII letters, as resource names do for the names a package uses.
class PackageContents {
 public:
  // Adds a resource; bytes must stay alive and unchanged while the contents
  // are in use. A name added twice is kept twice (a finding of its own).
  void Add(std::string name, std::span<const uint8_t> bytes);
  // Returns the bytes of the first resource of that name, or nullopt.
  std::optional<std::span<const uint8_t>> Find(std::string_view name) const;
  // Returns every resource name in the order added.
  std::vector<std::string> Names() const;

 private:
  struct Item {
    std::string name;
    std::span<const uint8_t> bytes;
  };
  std::vector<Item> items_;
};

// What a check found. Each finding is one line that names where the problem
// sits: "group 6 file 3 (0603.bin): payload ends inside a token".
struct CheckReport {
  std::vector<std::string> findings;
  // The package's shape, for the summary line of a clean package.
  int groups = 0;
  int files = 0;
  int releases = 0;
  std::string keyFile;      // the list's "KeyFile"
  std::string keyVersion;   // the last release's "Version", "" without releases
  uint32_t keyLength = 0;   // the last release's "Length"
  uint64_t expandedBytes = 0;  // the payloads' expanded sizes added up

  // Returns true when nothing was found.
  bool clean() const { return findings.empty(); }
  // Returns the one-line summary of a package, e.g. "10 groups, 53 files,
  // 29 releases; key file ZIRAZI9.exe 10,3,2,0 of 6735784 bytes; 53
  // payloads expand to 23456789 bytes".
  std::string Summary() const;
};

// Returns the findings about a package. The list is read as the updater
// reads it (first section and key of a name win; keys without '=' read as
// absent); everything such a reader would hide or read differently from
// what its author meant is a finding. Never throws for hostile input.
CheckReport CheckPackage(const PackageContents& contents);

// Returns the four numbers of a version text whose fields are separated by
// ',' or '.', each field optionally surrounded by blanks ("10,3,2,0",
// "10.3.2.0" and "10, 3, 2, 0" all give {10, 3, 2, 0}); nullopt for any other
// text. Release versions and a key file's "ProductVersion" are equal when
// they give the same four numbers.
std::optional<std::array<uint32_t, 4>> ParseVersionFields(std::string_view text);

// Returns the decimal number a list value holds, or nullopt when it is not
// one: digits only (the reader has already dropped surrounding blanks), at
// most 4294967295.
std::optional<uint32_t> ParseListNumber(std::string_view text);

}  // namespace upkit
