/*
 * Drives the update engine the way an update run does and prints each outcome as text, so the same
 * code built for Windows and for the simulation yields lines that can be compared. RunEnginePasses
 * loads the update list and marks entries for self-registration from the environment. It then
 * evaluates every group and, only when the first group holding the key file is to be installed,
 * runs the unregister, install and register passes in that order. DescribeTargets builds a second
 * engine, reloads the list and reports each target file's size, CRC, write time and read-only
 * flag, plus one RunOnce value. The helpers read whole files, checksum them, name verdicts and
 * fetch registry strings.
 */
#include "tests/e2e/engine_run.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <vector>

#include "install/file_utils.h"
#include "install/update_engine.h"
#include "install/wow64_api.h"
#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "resources/resource.h"
#include "system/engine_services.h"

namespace e2e {

namespace {

// Table-driven reflected CRC: the register starts all ones, each byte indexes the table with the
// low byte of register xor data, and the result is inverted at the end, so an empty vector gives
// 0.
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
  // Built once, on the first call, by a lambda run in the static's initializer; each entry is its
  // index shifted through eight conditional xor steps.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Reads in 64 KiB chunks until a read returns no bytes; a failed open or any failed read gives
// nullopt rather than a partial buffer, so the caller reports the file as missing.
std::optional<std::vector<std::uint8_t>> ReadWhole(const char* path) {
  platform::FileHandle file =
      platform::CreateFileA(path, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting,
                            platform::kAttrNormal);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    platform::Dword got = 0;
    if (!platform::ReadFile(file, chunk.data(), static_cast<platform::Dword>(chunk.size()), &got)) return std::nullopt;
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return bytes;
}

const char* VerdictName(install::GroupVerdict v) {
  switch (v) {
    case install::GroupVerdict::NotForThisSystem: return "NotForThisSystem";
    case install::GroupVerdict::Install: return "Install";
    case install::GroupVerdict::InstalledIsNewer: return "InstalledIsNewer";
    case install::GroupVerdict::NoUpdatableFile: return "NoUpdatableFile";
    case install::GroupVerdict::UserDeclined: return "UserDeclined";
  }
  // Reached only for a value outside the five listed verdicts.
  return "?";
}

// Gives "(none)" both when the key cannot be opened and when the value cannot be read. Otherwise
// it returns the bytes read, cut at the first NUL so a stored terminator is dropped; one byte of
// the buffer is held back from the size passed in.
std::string RegistryString(const char* keyPath, const char* name) {
  platform::KeyHandle key;
  if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine, keyPath, 0, platform::kKeyRead, &key) !=
      platform::err::kSuccess)
    return "(none)";  // a key that is missing holds no value either
  char buffer[1024] = {};
  platform::Dword size = sizeof buffer - 1;
  platform::Dword type = 0;
  if (platform::RegQueryValueExA(key.Get(), name, &type, buffer, &size) != platform::err::kSuccess) return "(none)";
  return std::string(buffer, size).substr(0, std::string(buffer, size).find('\0'));
}

}  // namespace

std::string RunEnginePasses() {
  install::UpdateEngine engine(sys::ProductEngineServices());
  engine.messageCaption.AssignCut(package::ProgramString(IDS_TITLE));
  std::string out;
  const int entries = engine.LoadUpdateList();
  out += "list " + std::to_string(entries) + "\n";
  if (entries <= 0) return out;
  // UPD_ENGINE_REGSVR="G:J,..." makes those entries self-registering, so that
  // the registration passes run the system's registration program on them.
  if (const char* list = std::getenv("UPD_ENGINE_REGSVR")) {
    // Pairs are read one at a time: for "1:2,3:0" the first scan sets g=1, j=2, used=3 and p moves
    // 4 past the comma, the second sets g=3, j=0 and stops at the terminator. A pair that does not
    // parse ends the loop, and a pair naming no entry is skipped.
    int g = 0, j = 0, used = 0;
    for (const char* p = list; std::sscanf(p, "%d:%d%n", &g, &j, &used) == 2; p += used + (p[used] == ',' ? 1 : 0)) {
      if (install::PackageFile* entry = engine.GetFileEntry(g, j)) entry->regSvr = 1;
      if (p[used] != ',') break;
    }
  }
  // Set after the list is loaded and before any group is evaluated, so every EvaluateGroup call
  // sees them.
  engine.sameVersionConfirmed = 0;
  engine.messagesEnabled = 1;
  int keyGroup = -1;
  bool keyInstall = false;
  for (int g = 0; g < engine.groupCount; ++g) {
    const install::GroupVerdict v = engine.EvaluateGroup(g, true);
    out += "group " + std::to_string(g) + " " + VerdictName(v) + "\n";
    // Every group is still evaluated and printed; only the first group with a key file decides
    // whether the passes run, and with no such group they never do.
    if (keyGroup < 0 && engine.FindKeyFileInGroup(g) >= 0) {
      keyGroup = g;
      keyInstall = v == install::GroupVerdict::Install;
    }
  }
  if (!keyInstall) return out;
  // Entries are unregistered before their files are replaced and registered again after, each
  // count on its own line.
  out += "unregistered " + std::to_string(engine.RunRegistrationPass(false, nullptr, nullptr, IDS_PROCESSING_FILE)) + "\n";
  out += "replaced " + std::to_string(engine.InstallAll(nullptr, nullptr)) + "\n";
  out += "registered " + std::to_string(engine.RunRegistrationPass(true, nullptr, nullptr, IDS_PROCESSING_FILE)) + "\n";
  return out;
}

std::string DescribeTargets() {
  // A fresh engine reloads the list, so the report reflects the files on disk rather than state
  // kept from the passes.
  install::UpdateEngine engine(sys::ProductEngineServices());
  std::string out;
  if (engine.LoadUpdateList() <= 0) return "list not loaded\n";
  for (int g = 0; g < engine.groupCount; ++g) {
    const install::FileGroup& group = engine.groups[g];
    // The 64-bit driver folder is read where it really is.
    std::optional<install::RedirectionScope> scope;
    // The scope lives for one group's iteration only, so redirection is off just while that
    // group's paths are read.
    if (group.redirectionOff) scope.emplace();
    for (int j = 0; j < group.fileCount; ++j) {
      const std::string& path = group.files[j].targetPath;
      out += "entry " + std::to_string(g) + " " + std::to_string(j) + " " + path;
      const std::optional<std::vector<std::uint8_t>> bytes = install::FileExists(path.c_str())
                                                                 ? ReadWhole(path.c_str())
                                                                 : std::nullopt;
      platform::FileTime write;
      // A file counts as missing when it does not exist, cannot be read whole, or its times cannot
      // be fetched; the line then ends with " missing" and carries no other fields.
      if (!bytes || !install::GetFileTimes(path.c_str(), nullptr, nullptr, &write)) {
        out += " missing\n";
        continue;
      }
      char crc[16];
      // Eight upper-case hex digits, zero padded.
      std::snprintf(crc, sizeof crc, "%08X", Crc32(*bytes));
      const platform::Dword attributes = platform::GetFileAttributesA(path.c_str());
      out += " size=" + std::to_string(bytes->size()) + " crc=" + crc + " write=" + std::to_string(write.Value()) +
             " readonly=" + ((attributes & platform::kAttrReadOnly) ? "1" : "0") + "\n";
    }
  }
  out += "registry RunOnce " + std::string(install::kDriveInstallerValue) + "=" +
         RegistryString(install::kRunOnceKey, install::kDriveInstallerValue) + "\n";
  return out;
}

}  // namespace e2e
