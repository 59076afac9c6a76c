// Writing PE32 images that carry resources: what upkit uses to make sample
// files (such as an installed product's key file with its version resource)
// and what tests use to make fixtures. The images are deterministic (no time
// stamp unless asked for), valid for the Windows loader (headers, section and
// image alignment, checksum), hold no code, and can be padded to an exact
// file size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_image.h"

namespace formats::pe {

// One resource to place in an image.
struct ResourceSpec {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  std::vector<uint8_t> data;
  uint32_t codePage = 0;
};

// What the image holds and how it is laid out.
struct ImageSpec {
  bool dll = false;
  uint16_t subsystem = 2;  // IMAGE_SUBSYSTEM_WINDOWS_GUI
  uint32_t timeDateStamp = 0;
  std::vector<ResourceSpec> resources;
  // The file size to pad the image to with bytes after its last section (an
  // overlay, which the loader ignores); nullopt leaves the natural size.
  std::optional<size_t> totalSize;
  uint8_t padByte = 0;
};

// Returns the bytes of a .rsrc section holding resources, for a section that
// starts at rva: directories sorted as resource compilers sort them (names
// before ids, names ignoring case, ids and languages ascending), then data
// entries, names and the data itself, each datum on an 8-byte boundary.
// nullopt with a reason in *error when two resources share type, name and
// language, or the section would pass 4 GiB.
std::optional<std::vector<uint8_t>> BuildResourceSection(const std::vector<ResourceSpec>& resources,
                                                         uint32_t rva, std::string* error = nullptr);

// Returns a PE32 (i386) image built from content: DOS header, PE headers, and a
// .rsrc section when there are resources. nullopt with a reason in *error when
// the resources cannot be laid out or totalSize is below the natural size.
std::optional<std::vector<uint8_t>> BuildPeImage(const ImageSpec& content, std::string* error = nullptr);

// Returns the PE checksum of an image (the optional header's CheckSum field is
// left out of the sum), as the loader checks it for drivers; 0 for bytes that
// are no PE image.
uint32_t PeChecksum(const std::vector<uint8_t>& image);

}  // namespace formats::pe
