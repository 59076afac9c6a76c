// Writing a VS_VERSIONINFO block (the data of an RT_VERSION resource) the way
// resource compilers lay it out, for sample files and test fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/version_info.h"

namespace formats::pe {

// One "\StringFileInfo\<table>" block: its translation names the table.
struct VersionStringTable {
  Translation translation;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // key, text
};

// What a version resource holds.
struct VersionResourceSpec {
  // The fixed file info; a zero signature or structure version is written as
  // the standard one (0xFEEF04BD, 0x00010000).
  FixedFileInfo fixed;
  std::vector<VersionStringTable> stringTables;  // none: no StringFileInfo block
  std::vector<Translation> translations;         // none: no VarFileInfo block
};

// Returns the fixed file info of a file whose file and product versions are
// a.b.c.d (each part 16 bits), with the other fields as compilers write them
// for an application (VOS_NT_WINDOWS32, VFT_APP).
FixedFileInfo MakeFixedFileInfo(const uint16_t (&fileVersion)[4], const uint16_t (&productVersion)[4]);

// Returns the encoded block: every block 4-byte aligned, strings with their
// terminating zero counted in wValueLength. nullopt with a reason in *error
// when a block would pass the 65535 bytes its length field can hold.
std::optional<std::vector<uint8_t>> BuildVersionResource(const VersionResourceSpec& content,
                                                         std::string* error = nullptr);

}  // namespace formats::pe
