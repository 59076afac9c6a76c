// upkit version FILE: prints the "ProductVersion" text of a PE file's version
// resource, read as the updater reads it on a Japanese Windows (the resource
// language the loader picks, the string table of the first translation), in
// UTF-8. Exits 0 with the text, 1 with a one-line message when the file has
// no such text, 2 when the file cannot be read or is no sound PE image.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/version_info.h"
#include "formats/version_info_lookup.h"
#include "tools/upkit/commands.h"

namespace upkit {

namespace {

namespace pe = formats::pe;

constexpr char kUsage[] = "upkit: version: usage: upkit version FILE\n";

// Returns the whole file, or nullopt with a reason.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path, std::string* why) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *why = "is a directory";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *why = "cannot read";
    return std::nullopt;
  }
  return bytes;
}

int Version(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& path = args[0];
  std::string why;
  std::optional<std::vector<uint8_t>> bytes = ReadFile(path, &why);
  if (!bytes) {
    std::fprintf(stderr, "upkit: version: %s: %s\n", path.c_str(), why.c_str());
    return 2;
  }
  pe::PeError peError = pe::PeError::kNone;
  std::optional<pe::PeImage> image = pe::PeImage::Parse(*bytes, &peError);
  if (!image) {
    std::fprintf(stderr, "upkit: version: %s: %s\n", path.c_str(), pe::PeErrorText(peError));
    return 2;
  }
  const pe::ResourceEntry* resource = pe::FindVersionResource(*image);
  if (!resource) {
    std::fprintf(stderr, "upkit: version: %s: no version resource\n", path.c_str());
    return 1;
  }
  pe::VersionError versionError = pe::VersionError::kNone;
  std::optional<pe::VersionInfo> info = pe::VersionInfo::Parse(resource->data, &versionError);
  if (!info) {
    std::fprintf(stderr, "upkit: version: %s: damaged version resource: %s\n", path.c_str(),
                 pe::VersionErrorText(versionError));
    return 2;
  }
  if (info->translations().empty()) {
    std::fprintf(stderr, "upkit: version: %s: version resource has no translation\n", path.c_str());
    return 1;
  }
  std::optional<std::u16string> version = pe::FirstTranslationProductVersion(*info);
  if (!version) {
    std::fprintf(stderr, "upkit: version: %s: no ProductVersion in string table %s\n", path.c_str(),
                 pe::Utf16ToUtf8(pe::VersionInfo::TableName(info->translations().front())).c_str());
    return 1;
  }
  std::printf("%s\n", pe::Utf16ToUtf8(*version).c_str());
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int CmdVersion(const std::vector<std::string>& args) {
  try {
    return Version(args);
  } catch (const std::bad_alloc&) {
    std::fputs("upkit: version: out of memory\n", stderr);
    return 2;
  }
}

}  // namespace upkit

UPKIT_COMMAND("version", "version FILE               print the ProductVersion of a PE file",
              &upkit::CmdVersion);
