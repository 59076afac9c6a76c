/*
 * Provides the suite's shared scaffolding. Each PlatformTest sets up its backend, hands out
 * scratch folders and tracked files, and at teardown deletes every tracked file, then every
 * scratch folder, each newest first, before tearing the backend down. Files created by
 * WriteFileBytes are tracked automatically. ReadFileBytes and ReadHostFile return an empty vector
 * when the file cannot be opened.
 */
#include "tests/conformance/support.h"

#include <fstream>
#include <iterator>

#include "platform/files.h"

namespace conformance {

void PlatformTest::SetUp() { BackendSetUp(); }

void PlatformTest::TearDown() {
  // Attributes are reset before deleting so that read-only files can go too. Files are removed
  // before folders, so each scratch folder is empty when it is removed.
  for (auto it = tracked_.rbegin(); it != tracked_.rend(); ++it) {
    platform::SetFileAttributesA(it->c_str(), platform::kAttrNormal);
    platform::DeleteFileA(it->c_str());
  }
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    platform::RemoveDirectoryA(it->c_str());
  BackendTearDown();
}

std::string PlatformTest::Scratch() {
  char temp[platform::kMaxPath] = {};
  platform::GetTempPathA(sizeof temp, temp);
  char name[platform::kMaxPath] = {};
  // A unique name: the temporary file is made, then replaced by a folder.
  if (!platform::GetTempFileNameA(temp, "upd", 0, name)) return std::string();
  // The placeholder file must be deleted first, or CreateDirectoryA would fail on the existing
  // name.
  platform::DeleteFileA(name);
  platform::CreateDirectoryA(name);
  folders_.push_back(name);
  // Returned with a trailing backslash so that callers can append file names directly. An empty
  // string means no name could be made.
  return std::string(name) + "\\";
}

bool PlatformTest::WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& content) {
  platform::FileHandle f = platform::CreateFileA(path.c_str(), platform::kGenericWrite, 0,
                                                 platform::kCreateAlways, platform::kAttrNormal);
  if (!f) return false;
  // The file is tracked as soon as it is created, even if the write then fails, so teardown still
  // removes it.
  Track(path);
  platform::Dword written = 0;
  // A short write counts as a failure.
  return platform::WriteFile(f, content.data(), static_cast<platform::Dword>(content.size()),
                             &written) &&
         written == content.size();
}

std::vector<std::uint8_t> PlatformTest::ReadFileBytes(const std::string& path) {
  platform::FileHandle f = platform::CreateFileA(path.c_str(), platform::kGenericRead,
                                                 platform::kFileShareRead, platform::kOpenExisting,
                                                 platform::kAttrNormal);
  std::vector<std::uint8_t> out;
  if (!f) return out;
  std::uint8_t buffer[65536];
  for (;;) {
    platform::Dword got = 0;
    // A failed read or a zero-byte read ends the loop, which keeps whatever was read so far.
    if (!platform::ReadFile(f, buffer, sizeof buffer, &got) || got == 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

std::vector<std::uint8_t> ReadHostFile(const std::string& hostPath) {
  std::string path = hostPath;
#if defined(UPD_BACKEND_WIN32)
  // Wine shows the host's root as drive Z:.
  for (auto& c : path)
    if (c == '/') c = '\\';
  // For example, /pkg/MSG.TXT becomes Z:\pkg\MSG.TXT.
  path = "Z:" + path;
#endif
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

std::string PackageDir() { return UPD_PACKAGE_DIR; }

}  // namespace conformance
