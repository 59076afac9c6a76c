/*
 * Builds PE32 images in memory. BuildPeImage checks resource name lengths, asks
 * BuildResourceSection for the .rsrc bytes laid out for RVA 0x1000, then appends the DOS header,
 * PE signature, COFF and optional headers, one section header, the section, and any overlay
 * padding. Last, it patches in the checksum from PeChecksum. BuildResourceSection works in two
 * passes over the same sorted order: first it computes every offset in 64 bits so that overflow
 * can be refused, then it writes bytes with Out, which must land exactly on those offsets.
 */
#include "formats/pe_writer.h"

#include <algorithm>
#include <map>
#include <utility>

#include "formats/pe_text.h"

namespace formats::pe {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kPeHeaderOffset = 0x40;
constexpr uint32_t kOptionalHeaderSize = 224;  // PE32 with 16 data directories
constexpr uint32_t kSectionHeaderSize = 40;
// The CheckSum field: PE header at 0x40, plus the 4-byte signature, the 20-byte COFF header and 64
// bytes into the optional header, which is 0x98.
constexpr uint32_t kChecksumOffset = kPeHeaderOffset + 4 + 20 + 64;
constexpr uint32_t kRsrcCharacteristics = 0x40000040;  // initialised data, readable
// Keeping rva + section size at or below this lets AlignUp(rsrcRva + rsrcSize, kSectionAlignment)
// add 0xFFF without wrapping 32 bits.
constexpr size_t kMaxSection = 0xFFFFFFFFu - kSectionAlignment;

// Appends little-endian values.
class Out {
 public:
  std::vector<uint8_t> bytes;

  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void PadTo(size_t size) {
    if (bytes.size() < size) Zeros(size - bytes.size());
  }
  // Rounds the size up to a multiple, for example 0x1F5 bytes with alignment 0x200 become 0x200.
  void Align(size_t alignment) { PadTo((bytes.size() + alignment - 1) / alignment * alignment); }
};

// Headers with one section take 0x40 + 4 + 20 + 224 + 40 = 352 bytes, which this rounds to 0x200
// for kFileAlignment.
uint32_t AlignUp(uint32_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// Resource-compiler order of keys at one directory level: names first,
// compared upper-cased; then ids ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  // Any name sorts before any id.
  if (a.isId() != b.isId()) return !a.isId();
  if (a.isId()) return a.id() < b.id();
  std::u16string ua = a.name(), ub = b.name();
  for (char16_t& c : ua) c = UpcaseLatin(c);
  for (char16_t& c : ub) c = UpcaseLatin(c);
  // Compares code unit by code unit, so a name that is a prefix of another sorts first.
  return ua < ub;
}

bool SameKey(const ResourceKey& a, const ResourceKey& b) { return a.Matches(b); }

// Leaves *error alone when error is null; callers ignore the false and return nullopt themselves.
bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// Ids print as '#' and the number, for example "#16"; names print as UTF-8.
std::string Describe(const ResourceKey& key) {
  if (!key.isId()) return Utf16ToUtf8(key.name());
  std::string text = "#";
  text += std::to_string(key.id());
  return text;
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildResourceSection(const std::vector<ResourceSpec>& resources,
                                                         uint32_t rva, std::string* error) {
  std::vector<const ResourceSpec*> sorted;
  for (const ResourceSpec& r : resources) sorted.push_back(&r);
  // Orders by type, then name, then language; stable_sort keeps the input order among resources
  // that compare equal.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ResourceSpec* a, const ResourceSpec* b) {
    if (!SameKey(a->type, b->type)) return KeyLess(a->type, b->type);
    if (!SameKey(a->name, b->name)) return KeyLess(a->name, b->name);
    return a->language < b->language;
  });
  // Duplicates are found by comparing neighbours in the sorted order.
  for (size_t i = 1; i < sorted.size(); ++i) {
    const ResourceSpec& a = *sorted[i - 1];
    const ResourceSpec& b = *sorted[i];
    if (SameKey(a.type, b.type) && SameKey(a.name, b.name) && a.language == b.language) {
      Fail(error, "two resources share type " + Describe(a.type) + ", name " + Describe(a.name) +
                      " and language " + std::to_string(a.language));
      return std::nullopt;
    }
  }

  // The tree: types, their names, and the resources (one per language).
  struct NameNode {
    const ResourceKey* key;
    std::vector<size_t> items;  // indexes into sorted
  };
  struct TypeNode {
    const ResourceKey* key;
    std::vector<NameNode> names;
  };
  std::vector<TypeNode> types;
  // Because sorted is grouped, each run of one type becomes one TypeNode and each run of one name
  // within it becomes one NameNode. items holds sorted indexes, so resource i's data entry later
  // sits at dataEntries + 16 * i.
  for (size_t i = 0; i < sorted.size(); ++i) {
    const ResourceSpec& r = *sorted[i];
    if (types.empty() || !SameKey(*types.back().key, r.type)) types.push_back({&r.type, {}});
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !SameKey(*names.back().key, r.name)) names.push_back({&r.name, {}});
    names.back().items.push_back(i);
  }

  // Offsets of every piece, in the order the section holds them.
  auto directorySize = [](size_t entries) { return uint64_t{16} + 8 * uint64_t{entries}; };
  // The root directory sits at offset 0, and each directory is 16 bytes plus 8 per entry. With 2
  // types the root takes 32 bytes, so the first type's directory starts at 32. All name-level
  // directories come next, then all language-level ones.
  uint64_t pos = directorySize(types.size());
  std::vector<uint64_t> typeDirs, nameDirs;
  for (const TypeNode& t : types) {
    typeDirs.push_back(pos);
    pos += directorySize(t.names.size());
  }
  for (const TypeNode& t : types) {
    for (const NameNode& n : t.names) {
      nameDirs.push_back(pos);
      pos += directorySize(n.items.size());
    }
  }
  // One 16-byte data entry per resource follows, in sorted order.
  const uint64_t dataEntries = pos;
  pos += 16 * uint64_t{sorted.size()};
  // Keyed by exact spelling, so a spelling shared by a type and a name is stored once. nameOrder
  // records the order of placement, which the writing loop must repeat so that each string lands
  // at its recorded offset.
  std::map<std::u16string, uint64_t> nameOffsets;  // one copy of each spelling
  std::vector<const std::u16string*> nameOrder;
  auto placeName = [&](const ResourceKey& key) {
    if (key.isId() || nameOffsets.count(key.name())) return;
    nameOffsets[key.name()] = pos;
    nameOrder.push_back(&key.name());
    // Each string takes a 2-byte length plus 2 bytes per unit: "ICON" takes 10.
    pos += 2 + 2 * uint64_t{key.name().size()};
  };
  for (const TypeNode& t : types) {
    placeName(*t.key);
    for (const NameNode& n : t.names) placeName(*n.key);
  }
  std::vector<uint64_t> dataOffsets;
  for (const ResourceSpec* r : sorted) {
    // Rounds each datum's start up to 8, for example 0x5A becomes 0x60.
    pos = (pos + 7) & ~uint64_t{7};
    dataOffsets.push_back(pos);
    pos += r->data.size();
  }
  pos = (pos + 7) & ~uint64_t{7};
  // Checked as a subtraction so that rva + pos is never computed where it could wrap.
  if (pos > kMaxSection || rva > kMaxSection - pos) {
    Fail(error, "resources are too large for one section");
    return std::nullopt;
  }

  Out out;
  auto keyField = [&](const ResourceKey& key) {
    // Name entries carry the string's section offset with the high bit set; id entries carry the
    // id itself.
    return key.isId() ? uint32_t{key.id()} : 0x80000000u | static_cast<uint32_t>(nameOffsets[key.name()]);
  };
  // Entries must list named keys before ids, which KeyLess order provides, since the header only
  // counts how many of each there are.
  auto directory = [&](const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint16_t named) {
    out.U32(0);  // characteristics
    out.U32(0);  // time stamp
    out.U16(0);  // major version
    out.U16(0);  // minor version
    out.U16(named);
    out.U16(static_cast<uint16_t>(entries.size() - named));
    for (const auto& [name, target] : entries) {
      out.U32(name);
      out.U32(target);
    }
  };
  auto countNamed = [](const auto& nodes) {
    uint16_t named = 0;
    for (const auto& n : nodes) named += n.key->isId() ? 0 : 1;
    return named;
  };

  {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (size_t i = 0; i < types.size(); ++i)
      entries.emplace_back(keyField(*types[i].key), 0x80000000u | static_cast<uint32_t>(typeDirs[i]));
    directory(entries, countNamed(types));
  }
  // Walks nameDirs in the same type-then-name order it was filled in.
  size_t nameIndex = 0;
  for (const TypeNode& t : types) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const NameNode& n : t.names)
      entries.emplace_back(keyField(*n.key), 0x80000000u | static_cast<uint32_t>(nameDirs[nameIndex++]));
    directory(entries, countNamed(t.names));
  }
  for (const TypeNode& t : types) {
    for (const NameNode& n : t.names) {
      std::vector<std::pair<uint32_t, uint32_t>> entries;
      for (size_t i : n.items)
        entries.emplace_back(sorted[i]->language, static_cast<uint32_t>(dataEntries + 16 * i));
      directory(entries, 0);
    }
  }
  // Only data addresses are RVAs (section rva plus offset); all directory and name offsets stay
  // relative to the section start.
  for (size_t i = 0; i < sorted.size(); ++i) {
    out.U32(rva + static_cast<uint32_t>(dataOffsets[i]));
    out.U32(static_cast<uint32_t>(sorted[i]->data.size()));
    out.U32(sorted[i]->codePage);
    out.U32(0);
  }
  for (const std::u16string* name : nameOrder) {
    out.U16(static_cast<uint16_t>(name->size()));
    for (char16_t c : *name) out.U16(static_cast<uint16_t>(c));
  }
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Zero-fills the 8-byte alignment gap, so each datum starts at the offset computed in the
    // first pass.
    out.PadTo(static_cast<size_t>(dataOffsets[i]));
    out.bytes.insert(out.bytes.end(), sorted[i]->data.begin(), sorted[i]->data.end());
  }
  out.PadTo(static_cast<size_t>(pos));
  return std::move(out.bytes);
}

std::optional<std::vector<uint8_t>> BuildPeImage(const ImageSpec& content, std::string* error) {
  for (const ResourceSpec& r : content.resources) {
    // The 16-bit length prefix of a stored name cannot count more than 0xFFFF units.
    if (!r.name.isId() && r.name.name().size() > 0xFFFF) {
      Fail(error, "a resource name is longer than 65535 characters");
      return std::nullopt;
    }
    if (!r.type.isId() && r.type.name().size() > 0xFFFF) {
      Fail(error, "a resource type name is longer than 65535 characters");
      return std::nullopt;
    }
  }
  const bool hasResources = !content.resources.empty();
  std::vector<uint8_t> rsrc;
  // The single section goes on the first page after the headers.
  const uint32_t rsrcRva = kSectionAlignment;
  if (hasResources) {
    std::optional<std::vector<uint8_t>> built = BuildResourceSection(content.resources, rsrcRva, error);
    if (!built) return std::nullopt;
    rsrc = std::move(*built);
  }
  const uint16_t sectionCount = hasResources ? 1 : 0;
  const uint32_t headersSize = AlignUp(
      kPeHeaderOffset + 4 + 20 + kOptionalHeaderSize + kSectionHeaderSize * sectionCount, kFileAlignment);
  const uint32_t rsrcSize = static_cast<uint32_t>(rsrc.size());
  // The file holds the section rounded up to 0x200, for example 0x2A8 bytes become 0x400.
  const uint32_t rsrcRawSize = AlignUp(rsrcSize, kFileAlignment);
  // In memory, 0x2A8 bytes at 0x1000 give an image size of 0x2000. Without resources, the 0x200
  // bytes of headers give 0x1000.
  const uint32_t imageSize =
      hasResources ? AlignUp(rsrcRva + rsrcSize, kSectionAlignment) : AlignUp(headersSize, kSectionAlignment);

  Out out;
  // DOS header: the signature and where the PE headers are; no DOS program.
  out.U16(0x5A4D);
  // 0x3C holds the offset of the PE signature.
  out.PadTo(0x3C);
  out.U32(kPeHeaderOffset);
  out.PadTo(kPeHeaderOffset);

  out.U32(0x00004550);  // "PE\0\0"
  // COFF header: an executable image for 32-bit machines without relocations.
  uint16_t characteristics = 0x0002 | 0x0100;
  // 0x0002 marks an executable image and 0x0100 a 32-bit machine. A DLL gets the DLL flag 0x2000,
  // and other images get 0x0001, relocations stripped.
  if (content.dll) characteristics |= 0x2000;
  else characteristics |= 0x0001;
  out.U16(kMachineI386);
  out.U16(sectionCount);
  out.U32(content.timeDateStamp);
  out.U32(0);  // symbol table
  out.U32(0);  // symbols
  // 224 = 96 fixed bytes + 16 data directories of 8 bytes each.
  out.U16(static_cast<uint16_t>(kOptionalHeaderSize));
  out.U16(characteristics);

  // Optional header (PE32).
  out.U16(0x10B);
  out.U8(2);  // linker version
  out.U8(30);
  out.U32(0);            // size of code
  out.U32(rsrcRawSize);  // size of initialised data
  out.U32(0);            // size of uninitialised data
  out.U32(0);            // entry point: none
  out.U32(rsrcRva);      // base of code
  out.U32(rsrcRva);      // base of data
  // Image base: 0x10000000 for a DLL, 0x00400000 otherwise.
  out.U32(content.dll ? 0x10000000u : 0x00400000u);
  out.U32(kSectionAlignment);
  out.U32(kFileAlignment);
  out.U16(4);  // operating system version
  out.U16(0);
  out.U16(0);  // image version
  out.U16(0);
  out.U16(4);  // subsystem version
  out.U16(0);
  out.U32(0);  // Win32VersionValue
  out.U32(imageSize);
  out.U32(headersSize);
  // Written last, since the sum covers every byte, overlay included.
  out.U32(0);  // checksum, filled in last
  out.U16(content.subsystem);
  out.U16(0);  // DLL characteristics
  out.U32(0x100000);  // stack reserve
  out.U32(0x1000);    // stack commit
  out.U32(0x100000);  // heap reserve
  out.U32(0x1000);    // heap commit
  out.U32(0);         // loader flags
  out.U32(16);        // data directories
  for (int i = 0; i < 16; ++i) {
    // Data directory 2 is the resource table.
    const bool resourceDirectory = i == 2 && hasResources;
    out.U32(resourceDirectory ? rsrcRva : 0);
    out.U32(resourceDirectory ? rsrcSize : 0);
  }

  if (hasResources) {
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (char c : name) out.U8(static_cast<uint8_t>(c));
    // The virtual size is the exact section size and the raw size is the file-aligned one. The raw
    // data starts right after the headers.
    out.U32(rsrcSize);
    out.U32(rsrcRva);
    out.U32(rsrcRawSize);
    out.U32(headersSize);
    out.U32(0);  // relocations
    out.U32(0);  // line numbers
    out.U16(0);
    out.U16(0);
    out.U32(kRsrcCharacteristics);
  }
  // With no resources, rsrc is empty and rsrcRawSize is 0, so the image ends at headersSize.
  out.PadTo(headersSize);
  out.bytes.insert(out.bytes.end(), rsrc.begin(), rsrc.end());
  out.PadTo(headersSize + rsrcRawSize);

  if (content.totalSize) {
    if (*content.totalSize < out.bytes.size()) {
      Fail(error, "the image needs " + std::to_string(out.bytes.size()) + " bytes, more than the " +
                      std::to_string(*content.totalSize) + " asked for");
      return std::nullopt;
    }
    // Bytes past the last section are filled with padByte.
    out.bytes.resize(*content.totalSize, content.padByte);
  }

  // PeChecksum treats the field as zero, so it can read the image with the field still blank; the
  // result is stored little-endian at 0x98.
  const uint32_t checksum = PeChecksum(out.bytes);
  for (int i = 0; i < 4; ++i) out.bytes[kChecksumOffset + i] = static_cast<uint8_t>(checksum >> (8 * i));
  return std::move(out.bytes);
}

uint32_t PeChecksum(const std::vector<uint8_t>& image) {
  // Too short for a DOS header, or no "MZ": 0.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return 0;
  const uint32_t peOffset = image[0x3C] | (image[0x3D] << 8) | (image[0x3E] << 16) |
                            (static_cast<uint32_t>(image[0x3F]) << 24);
  // The signature, COFF header and optional header up to and including CheckSum must lie inside
  // the image. peOffset is tested first so that the subtraction cannot wrap.
  if (peOffset > image.size() || image.size() - peOffset < 4 + 20 + 68) return 0;
  const size_t checksumAt = size_t{peOffset} + 4 + 20 + 64;
  // The checksum field counts as zero wherever it lies.
  auto byteAt = [&](size_t i) -> uint32_t {
    // Reading past the end gives 0, so an odd final byte pairs with a zero high byte.
    if (i >= image.size() || (i >= checksumAt && i < checksumAt + 4)) return 0;
    return image[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    // Adds 16-bit little-endian words and folds any carry back into the low 16 bits after each
    // add, for example 0x1FFFE becomes 0xFFFF.
    sum += byteAt(i) | (byteAt(i + 1) << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The folded sum plus the file length is the checksum.
  return static_cast<uint32_t>(sum) + static_cast<uint32_t>(image.size());
}

}  // namespace formats::pe
