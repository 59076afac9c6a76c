// upkit verify PACKAGE_OR_EXE: checks a packed package folder, or the FILES
// resources of a built updater, the way the updater will read them
// (tools/upkit/package_check.h). Prints one line per finding and exits 1,
// or a one-line summary and exits 0; an input it cannot read exits 2.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "tools/upkit/commands.h"
#include "tools/upkit/package_check.h"

namespace upkit {

namespace {

namespace fs = std::filesystem;
namespace pe = formats::pe;

// Reads a file whole. why gets the errno text when the file cannot be opened, or "cannot read" on
// a read error.
std::optional<std::vector<uint8_t>> ReadAll(const fs::path& path, std::string* why) {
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

// Every regular file of a packed folder is a resource, except the build's
// own package.rc and package.stamp and hidden leftovers.
bool LoadFolder(const fs::path& dir, std::vector<std::pair<std::string, std::vector<uint8_t>>>* files,
                std::string* why) {
  std::error_code ec;
  std::vector<fs::path> paths;
  // A listing error ends the loop and is reported below. An entry whose type cannot be read is
  // skipped.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "package.rc" || name == "package.stamp" || name.starts_with(".")) continue;
    std::error_code typeError;
    if (e.is_regular_file(typeError)) paths.push_back(e.path());
  }
  if (ec) {
    *why = "cannot list: " + ec.message();
    return false;
  }
  // Sorting adds the resources in a fixed order, whatever order the directory listing returns.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::optional<std::vector<uint8_t>> bytes = ReadAll(p, why);
    if (!bytes) {
      *why = p.filename().string() + ": " + *why;
      return false;
    }
    files->emplace_back(p.filename().string(), std::move(*bytes));
  }
  return true;
}

int Verify(const std::vector<std::string>& args) {
  // Exactly one argument is taken, and it must not start with '-'.
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) {
    std::fputs("upkit: verify: usage: upkit verify PACKAGE_FOLDER_OR_EXE\n", stderr);
    return 2;
  }
  const std::string& input = args[0];
  std::error_code ec;
  std::string why;
  PackageContents contents;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> folderFiles;
  std::vector<uint8_t> imageBytes;
  std::optional<pe::PeImage> image;
  // A folder is read as packed files, and any other path is parsed as a PE image.
  if (fs::is_directory(input, ec)) {
    if (!LoadFolder(input, &folderFiles, &why)) {
      std::fprintf(stderr, "upkit: verify: %s: %s\n", input.c_str(), why.c_str());
      return 2;
    }
    for (const auto& [name, bytes] : folderFiles) contents.Add(name, bytes);
  } else {
    std::optional<std::vector<uint8_t>> bytes = ReadAll(input, &why);
    if (!bytes) {
      std::fprintf(stderr, "upkit: verify: %s: %s\n", input.c_str(), why.c_str());
      return 2;
    }
    imageBytes = std::move(*bytes);
    pe::PeError error = pe::PeError::kNone;
    image = pe::PeImage::Parse(imageBytes, &error);
    if (!image) {
      std::fprintf(stderr, "upkit: verify: %s: neither a package folder nor a PE image (%s)\n", input.c_str(),
                   pe::PeErrorText(error));
      return 2;
    }
    // Only resources whose type is the name FILES are checked. A numeric name becomes "#" plus the
    // number, so ID 7 gives "#7", and a string name is converted from UTF-16.
    const pe::ResourceKey files = pe::ResourceKey::FromName(u"FILES");
    for (const pe::ResourceEntry& r : image->resources()) {
      if (!r.type.Matches(files)) continue;
      const std::string name = r.name.isId() ? std::string("#").append(std::to_string(r.name.id())) : pe::Utf16ToUtf8(r.name.name());
      contents.Add(name, r.data);
    }
  }
  const CheckReport report = CheckPackage(contents);
  for (const std::string& f : report.findings) std::printf("%s\n", f.c_str());
  // Findings go to stdout and their count to stderr, with status 1. Flushing stdout first writes
  // the findings out before the process exits.
  if (!report.clean()) {
    std::fprintf(stderr, "upkit: verify: %s: %zu finding%s\n", input.c_str(), report.findings.size(),
                 report.findings.size() == 1 ? "" : "s");
    std::fflush(stdout);
    return 1;
  }
  // Reached only when no finding was reported, so the status is 0 unless the flush fails.
  std::printf("%s: OK: %s\n", input.c_str(), report.Summary().c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// Running out of memory while reading or checking a large input ends with a message and status 2.
int CmdVerify(const std::vector<std::string>& args) {
  try {
    return Verify(args);
  } catch (const std::bad_alloc&) {
    std::fputs("upkit: verify: out of memory\n", stderr);
    return 2;
  }
}

}  // namespace upkit

UPKIT_COMMAND("verify", "verify PACKAGE_OR_EXE      check a packed folder or a built updater",
              &upkit::CmdVerify);
