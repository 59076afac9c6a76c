/*
 * Turns the bytes of a PE image into a PeImage and answers lookups on it afterwards.
 * PeImage::Parse hands a fresh image to a PeParser, whose Run reads the DOS header, COFF header,
 * optional header and section table in that order, then ParseResources and WalkDirectory walk the
 * three-level resource tree and ReadDataEntry appends each leaf to the image's resource list. The
 * first failed check returns its PeError and the partly filled image is dropped. RvaToOffset and
 * Find then work on the sections and resources that the parser stored.
 */
#include "formats/pe_image.h"

#include <algorithm>
#include <set>
#include <utility>

#include "formats/pe_bytes.h"
#include "formats/pe_text.h"

namespace formats::pe {

const char* PeErrorText(PeError error) {
  switch (error) {
    case PeError::kNone: return "no error";
    case PeError::kNoDosHeader: return "not an executable (no MZ header)";
    case PeError::kBadPeHeaderOffset: return "PE header offset lies outside the file";
    case PeError::kNoPeSignature: return "not a PE image (no PE signature)";
    case PeError::kTruncatedHeaders: return "PE headers are cut short";
    case PeError::kBadOptionalHeader: return "optional header has an unknown magic or a bad size";
    case PeError::kTruncatedSectionTable: return "section table runs past the end of the file";
    case PeError::kSectionBeyondFile: return "section data runs past the end of the file";
    case PeError::kSectionsOverlap: return "sections are out of order or overlap";
    case PeError::kBadResourceDirectory: return "resource directory lies outside every section";
    case PeError::kTruncatedResourceTable: return "resource directory runs past the end of its section";
    case PeError::kResourceDirectoryReused: return "resource directory is reached twice (cycle or shared subtree)";
    case PeError::kBadResourceDepth: return "resource tree is not type, name, language deep";
    case PeError::kBadResourceId: return "resource id or language is out of range";
    case PeError::kResourceDataBeyondFile: return "resource data lies outside the file";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to PeError.
  return "unknown error";
}

const char* ResourceTypeName(uint16_t id) {
  switch (id) {
    case kRtCursor: return "RT_CURSOR";
    case kRtBitmap: return "RT_BITMAP";
    case kRtIcon: return "RT_ICON";
    case kRtMenu: return "RT_MENU";
    case kRtDialog: return "RT_DIALOG";
    case kRtString: return "RT_STRING";
    case kRtFontDir: return "RT_FONTDIR";
    case kRtFont: return "RT_FONT";
    case kRtAccelerator: return "RT_ACCELERATOR";
    case kRtRcData: return "RT_RCDATA";
    case kRtMessageTable: return "RT_MESSAGETABLE";
    case kRtGroupCursor: return "RT_GROUP_CURSOR";
    case kRtGroupIcon: return "RT_GROUP_ICON";
    case kRtVersion: return "RT_VERSION";
    case kRtDlgInclude: return "RT_DLGINCLUDE";
    case kRtPlugPlay: return "RT_PLUGPLAY";
    case kRtVxd: return "RT_VXD";
    case kRtAniCursor: return "RT_ANICURSOR";
    case kRtAniIcon: return "RT_ANIICON";
    case kRtHtml: return "RT_HTML";
    case kRtManifest: return "RT_MANIFEST";
    // Ids without a standard name, such as 13, 15 and 18, land here.
    default: return nullptr;
  }
}

ResourceKey ResourceKey::FromId(uint16_t id) {
  ResourceKey key;
  key.isId_ = true;
  key.id_ = id;
  return key;
}

ResourceKey ResourceKey::FromName(std::u16string name) {
  ResourceKey key;
  key.isId_ = false;
  key.name_ = std::move(name);
  return key;
}

// For example "#12" gives id 12 and "Icon" gives a name; "#", "#1a" and "#70000" give nullopt. An
// empty text is an empty name. At most five digits are read, so value stays below 100000 and
// cannot overflow before the range check.
std::optional<ResourceKey> ResourceKey::FromString(std::u16string_view text) {
  if (text.empty() || text[0] != u'#') return FromName(std::u16string(text));
  std::u16string_view digits = text.substr(1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return FromId(static_cast<uint16_t>(value));
}

// An id key never matches a name key; names are compared with EqualsIgnoreCase and ids exactly.
bool ResourceKey::Matches(const ResourceKey& other) const {
  if (isId_ != other.isId_) return false;
  if (isId_) return id_ == other.id_;
  return EqualsIgnoreCase(name_, other.name_);
}

namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kPe32FixedSize = 96;       // up to and including NumberOfRvaAndSizes
constexpr size_t kPe32PlusFixedSize = 112;
// Slot 2 of the data directory array is the resource table.
constexpr size_t kResourceDirectoryIndex = 2;
// In a resource entry this bit marks a string name in the name field and a subdirectory in the
// offset field.
constexpr uint32_t kHighBit = 0x80000000u;

// Returns the part of a section's virtual range that the file backs: the raw
// data, cut to the virtual size when that is given and smaller.
uint32_t FileBackedSize(const Section& s) {
  // A zero virtual size means the raw size stands alone. For example raw 0x400 and virtual 0x1F0
  // give 0x1F0.
  if (s.virtualSize == 0) return s.rawSize;
  return std::min(s.rawSize, s.virtualSize);
}

}  // namespace

// Fills a PeImage from its bytes; one instance parses one image.
class PeParser {
 public:
  explicit PeParser(PeImage& image) : image_(image) {}

  // Returns kNone once headers, sections and resources are all read.
  PeError Run();

 private:
  PeError ParseResources(uint32_t rva);
  PeError WalkDirectory(uint32_t offset, int level, const ResourceKey* type, const ResourceKey* name);
  PeError ReadKey(uint32_t field, bool isLanguage, ResourceKey* out) const;
  PeError ReadDataEntry(uint32_t offset, const ResourceKey& type, const ResourceKey& name,
                        uint16_t language);

  // Written directly through PeImage's friendship; the image must outlive the parser.
  PeImage& image_;
  // Tree offsets count from the start of the resource directory, so every cursor over the tree is
  // built on this span, and no table can be read from past the section's file bytes.
  std::span<const uint8_t> rsrc_;  // from the resource RVA to the end of its section's file bytes
  // Offsets of directories already entered, checked by WalkDirectory.
  std::set<uint32_t> visited_;
};

PeError PeParser::Run() {
  std::span<const uint8_t> bytes = image_.bytes_;
  // 64 bytes guarantee that e_lfanew at 0x3C can be read.
  if (bytes.size() < kDosHeaderSize || bytes[0] != 'M' || bytes[1] != 'Z') {
    return PeError::kNoDosHeader;
  }
  ByteCursor dos(bytes, 0x3C);
  uint32_t peOffset = dos.U32();
  // Written so that peOffset + 4 is never computed and cannot wrap.
  if (peOffset > bytes.size() || bytes.size() - peOffset < 4) return PeError::kBadPeHeaderOffset;
  if (bytes[peOffset] != 'P' || bytes[peOffset + 1] != 'E' || bytes[peOffset + 2] != 0 ||
      bytes[peOffset + 3] != 0) {
    return PeError::kNoPeSignature;
  }

  ByteCursor coff(bytes, size_t{peOffset} + 4);
  image_.machine_ = coff.U16();
  uint16_t sectionCount = coff.U16();
  coff.Skip(12);  // time stamp, symbol table pointer and count
  uint16_t optionalSize = coff.U16();
  image_.characteristics_ = coff.U16();
  if (!coff.ok()) return PeError::kTruncatedHeaders;

  size_t optionalOffset = coff.pos();
  if (optionalSize > coff.remaining()) return PeError::kTruncatedHeaders;
  // The cursor covers only the optional header, so a read past optionalSize fails instead of
  // running into the section table.
  ByteCursor opt(bytes.subspan(optionalOffset, optionalSize));
  uint16_t magic = opt.U16();
  size_t fixedSize = 0;
  if (magic == 0x10B) {
    fixedSize = kPe32FixedSize;
  } else if (magic == 0x20B) {
    fixedSize = kPe32PlusFixedSize;
    image_.is64_ = true;
  } else {
    return PeError::kBadOptionalHeader;
  }
  if (optionalSize < fixedSize) return PeError::kBadOptionalHeader;
  // SizeOfHeaders (60) and Subsystem (68) sit at the same offsets in PE32 and PE32+.
  opt.Seek(60);
  image_.sizeOfHeaders_ = opt.U32();
  opt.Seek(68);
  image_.subsystem_ = opt.U16();
  // NumberOfRvaAndSizes is the last field of the fixed part.
  opt.Seek(fixedSize - 4);
  uint32_t directoryCount = opt.U32();
  // The count may claim more directories than the header holds; only those
  // that fit are real.
  directoryCount = static_cast<uint32_t>(
      std::min<size_t>(directoryCount, (optionalSize - fixedSize) / 8));
  uint32_t resourceRva = 0;
  // For example 16 claimed directories with optionalSize = fixedSize + 24 leave 3, enough to hold
  // slot 2.
  if (directoryCount > kResourceDirectoryIndex) {
    opt.Seek(fixedSize + kResourceDirectoryIndex * 8);
    resourceRva = opt.U32();
  }
  if (!opt.ok()) return PeError::kBadOptionalHeader;

  size_t tableOffset = optionalOffset + optionalSize;
  // tableOffset cannot exceed the file size because optionalSize was checked against the bytes
  // remaining, so the subtraction cannot wrap.
  if (size_t{sectionCount} * kSectionHeaderSize > bytes.size() - tableOffset) {
    return PeError::kTruncatedSectionTable;
  }
  ByteCursor table(bytes, tableOffset);
  image_.sections_.reserve(sectionCount);
  uint64_t previousEnd = 0;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    Section s;
    auto rawName = table.Bytes(8);
    for (uint8_t c : rawName) {
      if (c == 0) break;
      s.name.push_back(static_cast<char>(c));
    }
    s.virtualSize = table.U32();
    s.virtualAddress = table.U32();
    s.rawSize = table.U32();
    s.rawOffset = table.U32();
    table.Skip(12);  // relocation and line-number pointers and counts
    s.characteristics = table.U32();
    if (!table.ok()) return PeError::kTruncatedSectionTable;
    // A section with no raw data has no file bytes to check.
    if (s.rawSize != 0 && (s.rawOffset > bytes.size() || s.rawSize > bytes.size() - s.rawOffset)) {
      return PeError::kSectionBeyondFile;
    }
    // previousEnd is 64-bit so that an address near 4 GiB plus its span cannot wrap. Sections must
    // come in ascending address order; a section whose sizes are both zero lets the next one start
    // at the same address.
    uint64_t span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (s.virtualAddress < previousEnd) return PeError::kSectionsOverlap;
    previousEnd = uint64_t{s.virtualAddress} + span;
    image_.sections_.push_back(std::move(s));
  }

  // An image without a resource directory is still accepted.
  if (resourceRva == 0) return PeError::kNone;
  return ParseResources(resourceRva);
}

// For example a section at 0x3000 backing 0x800 bytes and rva 0x3100 give delta 0x100 and a
// 0x700-byte span. The earlier raw-data check and backed <= rawSize keep the subspan inside the
// file; a section backing nothing never matches.
PeError PeParser::ParseResources(uint32_t rva) {
  for (const Section& s : image_.sections_) {
    uint32_t backed = FileBackedSize(s);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < backed) {
      uint32_t delta = rva - s.virtualAddress;
      rsrc_ = image_.bytes_.subspan(size_t{s.rawOffset} + delta, backed - delta);
      return WalkDirectory(0, 0, nullptr, nullptr);
    }
  }
  return PeError::kBadResourceDirectory;
}

PeError PeParser::ReadKey(uint32_t field, bool isLanguage, ResourceKey* out) const {
  if (field & kHighBit) {
    if (isLanguage) return PeError::kBadResourceId;
    // The name is a 16-bit count of UTF-16 units followed by the units, at an offset inside rsrc_.
    // Utf16 checks the bound before it allocates.
    ByteCursor c(rsrc_, field & ~kHighBit);
    uint16_t length = c.U16();
    std::u16string name = c.Utf16(length);
    if (!c.ok()) return PeError::kTruncatedResourceTable;
    *out = ResourceKey::FromName(std::move(name));
    return PeError::kNone;
  }
  if (field > 0xFFFF) return PeError::kBadResourceId;
  *out = ResourceKey::FromId(static_cast<uint16_t>(field));
  return PeError::kNone;
}

// Level 0 holds types, 1 names and 2 languages, so recursion is at most three deep. type and name
// point at keys in the callers' frames, which stay alive while the deeper call runs.
PeError PeParser::WalkDirectory(uint32_t offset, int level, const ResourceKey* type,
                                const ResourceKey* name) {
  // Each directory may be entered once: that stops cycles, and it stops a
  // small table from fanning out into a huge tree through shared subtrees.
  if (!visited_.insert(offset).second) return PeError::kResourceDirectoryReused;
  ByteCursor dir(rsrc_, offset);
  dir.Skip(12);  // characteristics, time stamp, version
  // Named and id entry counts are summed in 32 bits, and the array of 8-byte entries must fit
  // before the loop reads any of them.
  uint32_t entryCount = uint32_t{dir.U16()} + dir.U16();
  if (!dir.ok() || entryCount > dir.remaining() / 8) return PeError::kTruncatedResourceTable;

  for (uint32_t i = 0; i < entryCount; ++i) {
    uint32_t nameField = dir.U32();
    uint32_t target = dir.U32();
    ResourceKey key;
    if (PeError e = ReadKey(nameField, level == 2, &key); e != PeError::kNone) return e;
    bool isDirectory = (target & kHighBit) != 0;
    // Levels 0 and 1 must point at subdirectories and level 2 at data entries.
    if (isDirectory != (level < 2)) return PeError::kBadResourceDepth;
    PeError e = PeError::kNone;
    if (level == 0) {
      e = WalkDirectory(target & ~kHighBit, 1, &key, nullptr);
    } else if (level == 1) {
      e = WalkDirectory(target & ~kHighBit, 2, type, &key);
    } else {
      // ReadKey has refused a named language at level 2, so key.id() is the language.
      e = ReadDataEntry(target, *type, *name, key.id());
    }
    if (e != PeError::kNone) return e;
  }
  return PeError::kNone;
}

// The 16-byte data entry gives an image RVA rather than an offset within rsrc_, so its data is
// located through RvaToOffset.
PeError PeParser::ReadDataEntry(uint32_t offset, const ResourceKey& type, const ResourceKey& name,
                                uint16_t language) {
  ByteCursor entry(rsrc_, offset);
  uint32_t rva = entry.U32();
  uint32_t size = entry.U32();
  uint32_t codePage = entry.U32();
  entry.Skip(4);  // reserved
  if (!entry.ok()) return PeError::kTruncatedResourceTable;
  std::optional<size_t> fileOffset = image_.RvaToOffset(rva, size);
  if (!fileOffset) return PeError::kResourceDataBeyondFile;
  image_.resources_.push_back(
      ResourceEntry{type, name, language, codePage, rva, image_.bytes_.subspan(*fileOffset, size)});
  return PeError::kNone;
}

std::optional<PeImage> PeImage::Parse(std::span<const uint8_t> bytes, PeError* error) {
  PeImage image;
  image.bytes_ = bytes;
  PeError result = PeParser(image).Run();
  if (error) *error = result;
  if (result != PeError::kNone) return std::nullopt;
  return image;
}

// The first section whose file-backed part holds the whole range wins. For example a section at
// 0x1000 backing 0x200: rva 0x11F0 with size 0x10 maps to rawOffset + 0x1F0, while size 0x20 does
// not fit. delta is compared before backed - delta is taken, so the subtraction cannot wrap.
std::optional<size_t> PeImage::RvaToOffset(uint32_t rva, uint32_t size) const {
  for (const Section& s : sections_) {
    uint32_t backed = FileBackedSize(s);
    if (backed == 0 || rva < s.virtualAddress) continue;
    uint32_t delta = rva - s.virtualAddress;
    if (delta > backed || size > backed - delta) continue;
    return size_t{s.rawOffset} + delta;
  }
  // Below the first section the image maps the file's headers as they are.
  uint64_t end = uint64_t{rva} + size;
  // The header mapping applies only when the range ends at or below the first section's address
  // and within both SizeOfHeaders and the file.
  bool belowSections = sections_.empty() || end <= sections_.front().virtualAddress;
  if (belowSections && end <= sizeOfHeaders_ && end <= bytes_.size()) return size_t{rva};
  return std::nullopt;
}

// One pass in directory order. With a language, the first exact match returns. Without one,
// language 0 returns at once, otherwise the first match seen is kept and returned.
const ResourceEntry* PeImage::Find(const ResourceKey& type, const ResourceKey& name,
                                   std::optional<uint16_t> language) const {
  const ResourceEntry* first = nullptr;
  for (const ResourceEntry& r : resources_) {
    if (!r.type.Matches(type) || !r.name.Matches(name)) continue;
    if (language) {
      if (r.language == *language) return &r;
      continue;
    }
    if (r.language == 0) return &r;
    if (!first) first = &r;
  }
  return first;
}

}  // namespace formats::pe
