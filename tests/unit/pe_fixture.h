// Builds small PE images and resource data in memory for the format tests:
// a PE32 or PE32+ with a compiler-style .rsrc section, laid out the way
// resource compilers do (directories, then data entries, then names, then
// data), and reports where each piece went so that a test can damage it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pe_fixture {

// Appends little-endian values to a byte vector.
class Writer {
 public:
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  Writer& U8(uint8_t v) { bytes.push_back(v); return *this; }
  Writer& U16(uint16_t v) { U8(static_cast<uint8_t>(v)); return U8(static_cast<uint8_t>(v >> 8)); }
  Writer& U32(uint32_t v) { U16(static_cast<uint16_t>(v)); return U16(static_cast<uint16_t>(v >> 16)); }
  Writer& U64(uint64_t v) { U32(static_cast<uint32_t>(v)); return U32(static_cast<uint32_t>(v >> 32)); }
  // UTF-16 units without a terminator.
  Writer& Str(std::u16string_view s) { for (char16_t c : s) U16(c); return *this; }
  // UTF-16 units and a NUL.
  Writer& Strz(std::u16string_view s) { Str(s); return U16(0); }
  Writer& Raw(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); return *this; }
  Writer& Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
  Writer& Align(size_t a) { while (bytes.size() % a) bytes.push_back(0); return *this; }
};

// Overwrites a little-endian value in place.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (uint32_t{b.at(at + 3)} << 24);
}

inline std::vector<uint8_t> BytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A resource type or name: an id, or a name when name is non-empty.
struct Key {
  uint16_t id = 0;
  std::u16string name;
  bool isName() const { return !name.empty(); }
};
inline Key Id(uint16_t id) { return Key{id, {}}; }
inline Key Name(std::u16string name) { return Key{0, std::move(name)}; }

struct Res {
  Key type;
  Key name;
  uint16_t language = 0;
  std::vector<uint8_t> data;
  uint32_t codePage = 0;
};

// Where the pieces of a built resource section are, as offsets from its start.
struct RsrcLayout {
  std::vector<uint8_t> bytes;
  uint32_t rootDir = 0;
  std::vector<uint32_t> typeDirs;             // one per type, in directory order
  std::vector<uint32_t> nameDirs;             // one per (type, name), in directory order
  std::vector<uint32_t> dataEntries;          // one per resource, in directory order
  std::vector<uint32_t> data;                 // where each resource's bytes start
  std::map<std::u16string, uint32_t> names;   // where each name string (length word) is
};

// Returns a resource section for resources, to be placed at rva. With
// sortLikeCompiler the entries are ordered as compilers order them (names
// before ids, names by upper-cased text, ids and languages ascending);
// without it they keep the order given, grouped by first appearance.
inline RsrcLayout BuildResourceSection(std::vector<Res> resources, uint32_t rva,
                                       bool sortLikeCompiler = true) {
  auto keyLess = [](const Key& a, const Key& b) {
    if (a.isName() != b.isName()) return a.isName();
    if (a.isName()) {
      std::u16string ua = a.name, ub = b.name;
      for (auto& c : ua) if (c >= u'a' && c <= u'z') c -= 32;
      for (auto& c : ub) if (c >= u'a' && c <= u'z') c -= 32;
      return ua < ub;
    }
    return a.id < b.id;
  };
  auto keyEq = [](const Key& a, const Key& b) { return a.isName() == b.isName() && a.id == b.id && a.name == b.name; };
  if (sortLikeCompiler) {
    std::stable_sort(resources.begin(), resources.end(), [&](const Res& a, const Res& b) {
      if (!keyEq(a.type, b.type)) return keyLess(a.type, b.type);
      if (!keyEq(a.name, b.name)) return keyLess(a.name, b.name);
      return a.language < b.language;
    });
  } else {
    // Group by type, then by name, keeping the first-seen order of each.
    std::vector<Res> grouped;
    std::vector<bool> used(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
      if (used[i]) continue;
      for (size_t j = i; j < resources.size(); ++j) {
        if (used[j] || !keyEq(resources[j].type, resources[i].type)) continue;
        for (size_t k = j; k < resources.size(); ++k) {
          if (used[k] || !keyEq(resources[k].type, resources[i].type) ||
              !keyEq(resources[k].name, resources[j].name)) continue;
          grouped.push_back(resources[k]);
          used[k] = true;
        }
      }
    }
    resources = grouped;
  }

  // The tree shape: types -> names -> resource indexes.
  struct NameNode { Key key; std::vector<size_t> langs; };
  struct TypeNode { Key key; std::vector<NameNode> names; };
  std::vector<TypeNode> types;
  for (size_t i = 0; i < resources.size(); ++i) {
    const Res& r = resources[i];
    if (types.empty() || !keyEq(types.back().key, r.type)) types.push_back({r.type, {}});
    auto& names = types.back().names;
    if (names.empty() || !keyEq(names.back().key, r.name)) names.push_back({r.name, {}});
    names.back().langs.push_back(i);
  }

  RsrcLayout out;
  auto dirSize = [](size_t n) { return static_cast<uint32_t>(16 + 8 * n); };
  uint32_t pos = dirSize(types.size());
  for (auto& t : types) { out.typeDirs.push_back(pos); pos += dirSize(t.names.size()); }
  for (auto& t : types)
    for (auto& n : t.names) { out.nameDirs.push_back(pos); pos += dirSize(n.langs.size()); }
  for (size_t i = 0; i < resources.size(); ++i) { out.dataEntries.push_back(pos); pos += 16; }
  auto placeName = [&](const Key& k) {
    if (!k.isName() || out.names.count(k.name)) return;
    out.names[k.name] = pos;
    pos += static_cast<uint32_t>(2 + 2 * k.name.size());
  };
  for (auto& t : types) {
    placeName(t.key);
    for (auto& n : t.names) placeName(n.key);
  }
  pos = (pos + 7) & ~7u;
  for (auto& r : resources) { out.data.push_back(pos); pos = (pos + static_cast<uint32_t>(r.data.size()) + 7) & ~7u; }

  Writer w;
  auto writeDir = [&](const std::vector<const Key*>& keys, const std::vector<uint32_t>& targets) {
    uint16_t named = 0;
    for (auto* k : keys) named += k->isName();
    w.U32(0).U32(0).U16(4).U16(0).U16(named).U16(static_cast<uint16_t>(keys.size() - named));
    for (size_t i = 0; i < keys.size(); ++i) {
      w.U32(keys[i]->isName() ? (0x80000000u | out.names[keys[i]->name]) : keys[i]->id);
      w.U32(targets[i]);
    }
  };
  {
    std::vector<const Key*> keys;
    std::vector<uint32_t> targets;
    for (size_t i = 0; i < types.size(); ++i) { keys.push_back(&types[i].key); targets.push_back(0x80000000u | out.typeDirs[i]); }
    writeDir(keys, targets);
  }
  size_t nameIndex = 0;
  for (auto& t : types) {
    std::vector<const Key*> keys;
    std::vector<uint32_t> targets;
    for (auto& n : t.names) { keys.push_back(&n.key); targets.push_back(0x80000000u | out.nameDirs[nameIndex++]); }
    writeDir(keys, targets);
  }
  std::vector<Key> langKeys(resources.size());
  for (size_t i = 0; i < resources.size(); ++i) langKeys[i] = Id(resources[i].language);
  for (auto& t : types) {
    for (auto& n : t.names) {
      std::vector<const Key*> keys;
      std::vector<uint32_t> targets;
      for (size_t i : n.langs) { keys.push_back(&langKeys[i]); targets.push_back(out.dataEntries[i]); }
      writeDir(keys, targets);
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    w.U32(rva + out.data[i]).U32(static_cast<uint32_t>(resources[i].data.size())).U32(resources[i].codePage).U32(0);
  }
  // Names in the order their offsets were handed out.
  std::vector<std::pair<uint32_t, std::u16string>> byOffset;
  for (auto& [name, off] : out.names) byOffset.push_back({off, name});
  std::sort(byOffset.begin(), byOffset.end());
  for (auto& [off, name] : byOffset) w.U16(static_cast<uint16_t>(name.size())).Str(name);
  for (size_t i = 0; i < resources.size(); ++i) {
    w.Align(8);
    w.Raw(resources[i].data);
  }
  w.Align(8);
  out.bytes = std::move(w.bytes);
  return out;
}

struct SectionRecipe {
  std::string name;
  uint32_t rva = 0;
  std::vector<uint8_t> data;
  uint32_t virtualSize = 0;  // 0: the data size
};

struct ImageRecipe {
  uint16_t machine = 0x014C;
  bool pe32plus = false;
  bool dll = false;
  std::vector<SectionRecipe> sections;
  uint32_t resourceRva = 0;
  uint32_t resourceSize = 0;
};

// A built image and where its headers are, as file offsets.
struct Built {
  std::vector<uint8_t> bytes;
  size_t coffHeader = 0;      // machine field
  size_t optionalHeader = 0;  // magic field
  size_t sectionTable = 0;
  std::vector<uint32_t> sectionData;  // raw data offset of each section
  size_t resourceDirectoryEntry = 0;  // data directory 2 (RVA, then size)
  uint32_t rsrcOffset = 0;            // file offset of the resource section, when built by BuildWithResources
  RsrcLayout rsrc;
};

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;

// Returns a PE image laid out as linkers do: DOS header, PE headers, section
// table, then each section's raw data at a 0x200 boundary.
inline Built BuildPe(const ImageRecipe& recipe) {
  Built out;
  Writer w;
  w.U16(0x5A4D).Zeros(0x3A).U32(0x40);  // "MZ", e_lfanew
  w.U32(0x00004550);                    // "PE\0\0"
  out.coffHeader = w.size();
  uint16_t optSize = recipe.pe32plus ? 240 : 224;
  uint16_t characteristics = static_cast<uint16_t>(0x0002 | (recipe.pe32plus ? 0x0020 : 0x0100) | (recipe.dll ? 0x2000 : 0));
  w.U16(recipe.machine).U16(static_cast<uint16_t>(recipe.sections.size())).U32(0).U32(0).U32(0).U16(optSize).U16(characteristics);
  out.optionalHeader = w.size();
  uint32_t imageEnd = kSectionAlignment;
  for (auto& s : recipe.sections) {
    uint32_t vs = s.virtualSize ? s.virtualSize : static_cast<uint32_t>(s.data.size());
    imageEnd = std::max(imageEnd, (s.rva + vs + kSectionAlignment - 1) & ~(kSectionAlignment - 1));
  }
  w.U16(recipe.pe32plus ? 0x20B : 0x10B).U8(2).U8(30).U32(0).U32(0).U32(0).U32(0x1000).U32(0x1000);
  if (recipe.pe32plus) w.U64(0x140000000ull); else w.U32(0).U32(0x400000);
  w.U32(kSectionAlignment).U32(kFileAlignment);
  w.U16(4).U16(0).U16(0).U16(0).U16(4).U16(0).U32(0);  // OS, image and subsystem versions, Win32VersionValue
  w.U32(imageEnd).U32(kFileAlignment).U32(0);          // SizeOfImage, SizeOfHeaders, CheckSum
  w.U16(2).U16(0);                                     // Subsystem (GUI), DllCharacteristics
  if (recipe.pe32plus) w.U64(0x100000).U64(0x1000).U64(0x100000).U64(0x1000);
  else w.U32(0x100000).U32(0x1000).U32(0x100000).U32(0x1000);
  w.U32(0).U32(16);  // LoaderFlags, NumberOfRvaAndSizes
  for (int i = 0; i < 16; ++i) {
    if (i == 2) {
      out.resourceDirectoryEntry = w.size();
      w.U32(recipe.resourceRva).U32(recipe.resourceSize);
    } else {
      w.U32(0).U32(0);
    }
  }
  out.sectionTable = w.size();
  uint32_t fileOffset = kFileAlignment;
  for (auto& s : recipe.sections) {
    char name[8] = {};
    std::memcpy(name, s.name.data(), std::min<size_t>(8, s.name.size()));
    for (char c : name) w.U8(static_cast<uint8_t>(c));
    uint32_t rawSize = (static_cast<uint32_t>(s.data.size()) + kFileAlignment - 1) & ~(kFileAlignment - 1);
    w.U32(s.virtualSize ? s.virtualSize : static_cast<uint32_t>(s.data.size())).U32(s.rva).U32(rawSize).U32(rawSize ? fileOffset : 0);
    w.U32(0).U32(0).U16(0).U16(0).U32(0x40000040);  // initialised data, readable
    out.sectionData.push_back(rawSize ? fileOffset : 0);
    fileOffset += rawSize;
  }
  w.Align(kFileAlignment);
  for (auto& s : recipe.sections) {
    w.Raw(s.data);
    w.Align(kFileAlignment);
  }
  out.bytes = std::move(w.bytes);
  return out;
}

struct ImageOptions {
  uint16_t machine = 0x014C;
  bool pe32plus = false;
  bool dll = false;
  bool sortLikeCompiler = true;
};

constexpr uint32_t kRsrcRva = 0x2000;

// Returns an image with a code-less .text stand-in at 0x1000 and a .rsrc
// section at kRsrcRva holding resources.
inline Built BuildWithResources(std::vector<Res> resources, ImageOptions options = {}) {
  RsrcLayout rsrc = BuildResourceSection(std::move(resources), kRsrcRva, options.sortLikeCompiler);
  ImageRecipe recipe;
  recipe.machine = options.machine;
  recipe.pe32plus = options.pe32plus;
  recipe.dll = options.dll;
  recipe.sections.push_back({".text", 0x1000, std::vector<uint8_t>(16, 0xC3), 0});
  recipe.sections.push_back({".rsrc", kRsrcRva, rsrc.bytes, 0});
  recipe.resourceRva = kRsrcRva;
  recipe.resourceSize = static_cast<uint32_t>(rsrc.bytes.size());
  Built out = BuildPe(recipe);
  out.rsrcOffset = out.sectionData[1];
  out.rsrc = std::move(rsrc);
  return out;
}

}  // namespace pe_fixture
