// Reading a PE image (PE32 or PE32+) held in memory: headers, sections and the
// resource tree. Nothing here trusts the bytes: every offset, RVA, size and
// count is checked before use, and a damaged image is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats::pe {

// Why an image was refused.
enum class PeError {
  kNone,
  kNoDosHeader,              // shorter than a DOS header or no "MZ"
  kBadPeHeaderOffset,        // e_lfanew points outside the file
  kNoPeSignature,            // no "PE\0\0" where e_lfanew points
  kTruncatedHeaders,         // COFF or optional header cut short
  kBadOptionalHeader,        // unknown magic or a size too small for it
  kTruncatedSectionTable,
  kSectionBeyondFile,        // a section's raw data runs past the end of the file
  kSectionsOverlap,          // sections out of order or sharing addresses
  kBadResourceDirectory,     // the resource RVA lies in no section
  kTruncatedResourceTable,   // a directory, entry array, name or data entry runs past the section
  kResourceDirectoryReused,  // a directory reached twice (a cycle or a shared subtree)
  kBadResourceDepth,         // the tree is not type -> name -> language -> data
  kBadResourceId,            // an id above 0xFFFF, or a language given by name
  kResourceDataBeyondFile,   // a data entry's RVA and size are not backed by file bytes
};

// Returns a one-line English description of error.
const char* PeErrorText(PeError error);

// Machine values of the COFF header that this code names.
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kMachineAmd64 = 0x8664;

// Standard resource type ids.
inline constexpr uint16_t kRtCursor = 1;
inline constexpr uint16_t kRtBitmap = 2;
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtMenu = 4;
inline constexpr uint16_t kRtDialog = 5;
inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtFontDir = 7;
inline constexpr uint16_t kRtFont = 8;
inline constexpr uint16_t kRtAccelerator = 9;
inline constexpr uint16_t kRtRcData = 10;
inline constexpr uint16_t kRtMessageTable = 11;
inline constexpr uint16_t kRtGroupCursor = 12;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtDlgInclude = 17;
inline constexpr uint16_t kRtPlugPlay = 19;
inline constexpr uint16_t kRtVxd = 20;
inline constexpr uint16_t kRtAniCursor = 21;
inline constexpr uint16_t kRtAniIcon = 22;
inline constexpr uint16_t kRtHtml = 23;
inline constexpr uint16_t kRtManifest = 24;

// Returns the conventional name of a standard resource type ("RT_DIALOG" for
// 5), or nullptr for an id that has none.
const char* ResourceTypeName(uint16_t id);

// A resource type, name or language key: an integer id or a UTF-16 name.
class ResourceKey {
 public:
  // Returns the key for integer id.
  static ResourceKey FromId(uint16_t id);
  // Returns the key for a name, kept as given (lookups ignore letter case).
  static ResourceKey FromName(std::u16string name);
  // Returns the key a Win32 resource string denotes: "#" followed by a decimal
  // number below 0x10000 is that id, any other text is a name. nullopt when
  // the text starts with "#" but is not such a number. Converting an ANSI name
  // to UTF-16, and telling an integer pointer from a string, is the caller's.
  static std::optional<ResourceKey> FromString(std::u16string_view text);

  // Returns true for an integer key.
  bool isId() const { return isId_; }
  // Returns the id of an integer key (0 for a name).
  uint16_t id() const { return id_; }
  // Returns the name of a name key (empty for an id).
  const std::u16string& name() const { return name_; }

  // Returns true when both keys select the same resource as Windows looks them
  // up: equal ids, or names equal after UpcaseLatin on both sides.
  bool Matches(const ResourceKey& other) const;
  // Returns true when both keys are identical, letter case included.
  friend bool operator==(const ResourceKey&, const ResourceKey&) = default;

 private:
  bool isId_ = true;
  uint16_t id_ = 0;
  std::u16string name_;
};

// One leaf of the resource tree.
struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;          // as the data entry states it; compilers write 0
  uint32_t rva = 0;               // where the data sits in the loaded image
  std::span<const uint8_t> data;  // the whole data, a view into the image's bytes
};

// One row of the section table.
struct Section {
  std::string name;  // up to 8 characters, trailing NULs dropped
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
  uint32_t characteristics = 0;
};

// A parsed PE image. It holds views into the bytes it was parsed from: the
// caller keeps those bytes alive and unchanged while the image is in use.
class PeImage {
 public:
  // Returns the parsed image, or nullopt with *error (when given) saying why
  // the bytes are not a sound PE image.
  static std::optional<PeImage> Parse(std::span<const uint8_t> bytes, PeError* error = nullptr);

  // Returns the COFF machine field (kMachineI386, kMachineAmd64, ...).
  uint16_t machine() const { return machine_; }
  // Returns the COFF characteristics field.
  uint16_t characteristics() const { return characteristics_; }
  // Returns true when the image is a DLL (IMAGE_FILE_DLL).
  bool IsDll() const { return (characteristics_ & 0x2000) != 0; }
  // Returns true for a PE32+ (64-bit) optional header.
  bool Is64Bit() const { return is64_; }
  // Returns the optional header's subsystem field.
  uint16_t subsystem() const { return subsystem_; }
  // Returns the section table in file order.
  const std::vector<Section>& sections() const { return sections_; }
  // Returns every resource in directory order (type, then name, then language).
  const std::vector<ResourceEntry>& resources() const { return resources_; }

  // Returns the file offset of [rva, rva + size) when the whole range is
  // backed by bytes of the file (headers or a section's raw data).
  std::optional<size_t> RvaToOffset(uint32_t rva, uint32_t size) const;

  // Returns the resource of that type and name, or nullptr. With a language,
  // only that exact language matches. Without one, the language-neutral
  // resource (0) wins when present, otherwise the first language in directory
  // order; compilers sort languages by id, so this is the lowest one.
  const ResourceEntry* Find(const ResourceKey& type, const ResourceKey& name,
                            std::optional<uint16_t> language = {}) const;

 private:
  std::span<const uint8_t> bytes_;
  uint16_t machine_ = 0;
  uint16_t characteristics_ = 0;
  uint16_t subsystem_ = 0;
  bool is64_ = false;
  uint32_t sizeOfHeaders_ = 0;
  std::vector<Section> sections_;
  std::vector<ResourceEntry> resources_;

  friend class PeParser;
};

}  // namespace formats::pe
