// The contents of the sample package's files (samples/package-10.32): made up,
// deterministic, and shaped like what a disc-writing suite ships, so that
// packing, verifying and installing them exercise realistic sizes and
// compression ratios.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace samplegen {

// The product release the sample brings, and its key file.
inline constexpr const char* kKeyFileName = "ZIRAZI9.exe";
inline constexpr uint16_t kProductVersion[4] = {10, 3, 2, 0};
inline constexpr uint32_t kKeyFileSize = 6735784;
// The one payload whose SZDD form is larger than the file: an already
// compressed manual.
inline constexpr int kManualGroup = 6;
inline constexpr int kManualFile = 1;
inline constexpr uint32_t kManualSize = 15702528;

// One file of the sample list.
struct SampleFile {
  int group = 0;
  int file = 0;
  std::string name;  // the file name the list gives (ASCII)
};

// Returns the bytes of a sample file, chosen by its name's extension and
// seeded by group, index and name: PE images with a version resource for
// .exe, .dll and .sys (the key file at exactly kKeyFileSize bytes), ASCII or
// Shift-JIS text for .txt, .ini, .htm and .css, 24-bit BMP images for .bmp,
// incompressible data for .pdf (the manual at kManualSize bytes), and
// record-structured data for anything else. nullopt with *error when an
// image cannot be built.
std::optional<std::string> MakeSampleFile(const SampleFile& file, std::string* error);

// Returns the last-write time the sample gives a file, in seconds since
// 1970-01-01 UTC: a minute in February 2012, even seconds (so that file
// systems with a two-second resolution keep it exactly).
int64_t SampleFileTime(const SampleFile& file);

}  // namespace samplegen
