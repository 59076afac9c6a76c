// Version resources on the simulated machine: the file is read from the
// machine's file system and its RT_VERSION resource found with the same PE
// reader the tools use. The block a program receives has the layout Wine
// gives it: the resource as stored, the marker "FE2X", and room for the ANSI
// forms of the strings, each placed at the resource's length plus the offset
// of its UTF-16 original, so that every string has its own place and a
// pointer handed out earlier stays valid.
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/pe_image.h"
#include "formats/version_info.h"
#include "formats/version_info_lookup.h"
#include "platform/error.h"
#include "platform/files.h"
#include "formats/cp932.h"
#include "platform/sim/machine.h"
#include "platform/version.h"

namespace platform {

namespace {

namespace pe = formats::pe;

constexpr std::size_t kBlockHeaderSize = 6;
constexpr char kMarker[4] = {'F', 'E', '2', 'X'};

// Returns the whole content of the file at path, or nullopt with the last
// error set as opening it on Windows would.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const char* path) {
  FileHandle file = CreateFileA(path, kGenericRead, kFileShareRead, kOpenExisting, kAttrNormal);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    Dword got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got)) return std::nullopt;
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// Returns the root length a version block declares in its first two bytes.
std::size_t RootLength(const std::uint8_t* block) {
  return static_cast<std::size_t>(block[0] | (block[1] << 8));
}

// Returns the version resource of the file at path (the bytes of its root
// block), or nullopt with the last error set.
std::optional<std::vector<std::uint8_t>> ReadVersionResource(const char* path) {
  if (!path) {
    SetLastError(err::kInvalidParameter);
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> file = ReadWholeFile(path);
  if (!file) return std::nullopt;
  std::optional<pe::PeImage> image = pe::PeImage::Parse(*file);
  const pe::ResourceEntry* entry = image ? pe::FindVersionResource(*image) : nullptr;
  // A root block must hold at least its header and fit in the resource.
  if (!entry || entry->data.size() < kBlockHeaderSize ||
      RootLength(entry->data.data()) < kBlockHeaderSize ||
      RootLength(entry->data.data()) > entry->data.size()) {
    SetLastError(err::kResourceDataNotFound);
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(entry->data.begin(),
                                   entry->data.begin() + RootLength(entry->data.data()));
}

// Returns the size of the block for a resource whose root block is length bytes.
Dword BlockSize(std::size_t length) { return static_cast<Dword>(length * 2 + sizeof kMarker); }

}  // namespace

Dword GetFileVersionInfoSizeA(const char* path) {
  std::optional<std::vector<std::uint8_t>> resource = ReadVersionResource(path);
  if (!resource) return 0;
  SetLastError(err::kSuccess);
  return BlockSize(resource->size());
}

bool GetFileVersionInfoA(const char* path, Dword size, void* data) {
  if (!data) {
    SetLastError(err::kInvalidParameter);
    return false;
  }
  std::optional<std::vector<std::uint8_t>> resource = ReadVersionResource(path);
  if (!resource) return false;
  if (size < BlockSize(resource->size())) {
    SetLastError(err::kInsufficientBuffer);
    return false;
  }
  auto* out = static_cast<std::uint8_t*>(data);
  std::memcpy(out, resource->data(), resource->size());
  std::memcpy(out + resource->size(), kMarker, sizeof kMarker);
  SetLastError(err::kSuccess);
  return true;
}

bool VerQueryValueA(const void* block, const char* subBlock, const void** value,
                    unsigned* length) {
  if (!block || !subBlock || !value || !length) {
    SetLastError(err::kInvalidParameter);
    return false;
  }
  auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(block));
  const std::size_t rootLength = RootLength(bytes);
  std::optional<pe::VersionInfo> info =
      pe::VersionInfo::Parse(std::span<const std::uint8_t>(bytes, rootLength));
  std::optional<pe::VersionValue> found;
  if (info) found = info->Query(formats::Cp932ToUtf16(subBlock));
  if (!found) {
    SetLastError(err::kResourceTypeNotFound);
    return false;
  }
  if (found->bytes.empty()) {
    // A block without a value (such as "\StringFileInfo") answers with nothing.
    *value = found->bytes.data() ? found->bytes.data() : bytes;
    *length = 0;
    return true;
  }
  if (!found->isText) {
    *value = found->bytes.data();
    *length = static_cast<unsigned>(found->bytes.size());
    return true;
  }
  // The ANSI form never needs more bytes than its UTF-16 original, and the
  // zero after it lands at most one byte into the gap before the next block.
  const std::size_t offset = static_cast<std::size_t>(found->bytes.data() - bytes);
  std::uint8_t* ansi = bytes + rootLength + offset;
  *value = ansi;
  const std::string text = formats::Utf16ToCp932(found->text);
  std::memcpy(ansi, text.c_str(), text.size() + 1);
  *length = static_cast<unsigned>(text.size() + 1);
  return true;
}

}  // namespace platform
