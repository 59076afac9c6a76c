/*
 * Writes the merit field of DirectShow filter registrations and runs the system's registration
 * program on a file. SetFilterMerits walks the merit table group by group, builds each instance's
 * key with FilterInstanceKey and hands it to SetFilterMerit. SetFilterMerit learns the value's
 * size with a one-byte probe query, reads the whole value, patches four bytes and writes the value
 * back. RunRegsvr32 builds the program's path from the system folder, starts it hidden through the
 * shell and then waits in fixed steps. None of these functions keeps state between calls.
 */
#include "system/registration.h"

#include <vector>

#include "install/file_utils.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "system/filter_merit_table.h"

namespace sys {

namespace {

// Byte offset of the 32-bit merit field, so a value needs at least kMeritOffset + 4 = 8 bytes to
// be changed.
constexpr platform::Dword kMeritOffset = 4;
constexpr platform::Dword kBeforeStartMs = 10;
constexpr platform::Dword kAfterStartMs = 500;
// Together with kBusyPauseMs this bounds the extra wait to 20 × 100 ms = 2 s after the 500 ms
// pause.
constexpr int kBusyChecks = 20;
constexpr platform::Dword kBusyPauseMs = 100;

// Returns the size of the value as a 1-byte query reports it: the length
// when the value holds more than one byte, else 1.
platform::Dword FilterDataSize(platform::Hkey root, const char* keyPath) {
  platform::KeyHandle key;
  // Failure yields 1 rather than 0, so the caller's buffer is never empty and the later read or
  // the size check rejects the key.
  if (platform::RegOpenKeyExA(root, keyPath, 0, platform::kKeyRead, &key) != platform::err::kSuccess) return 1;
  std::uint8_t probe = 0;
  platform::Dword size = 1;
  const platform::Dword status = platform::RegQueryValueExA(key.Get(), kFilterDataValue, nullptr, &probe, &size);
  // A one-byte buffer makes the query report kMoreData with the full length when the value is
  // longer; a value of 0 or 1 bytes gives 1, which later fails the 8-byte check.
  return status == platform::err::kMoreData && size > 1 ? size : 1;
}

}  // namespace

std::string FilterInstanceKey(const char* clsid) {
  // The CLSID goes in as given, so the caller supplies any braces, e.g. "{X}" gives
  // "SOFTWARE\Classes\CLSID\" + category + "\Instance\{X}".
  return std::string("SOFTWARE\\Classes\\CLSID\\") + kDirectShowFilterCategory + "\\Instance\\" + clsid;
}

bool RegistrationHelper::SetFilterMerits() {
  bool any = false;
  for (const FilterMeritGroup& group : kFilterMeritTable) {
    bool all = true;
    for (int i = 0; i < group.count; ++i) {
      const std::string key = FilterInstanceKey(group.entries[i].clsid);
      // SetFilterMerit is called before "&& all" so a failure does not short-circuit and every
      // entry of the group is still written.
      all = SetFilterMerit(group.merit, platform::kHkeyLocalMachine, key.c_str()) && all;
    }
    // A group counts only when all its entries succeeded; a group with count 0 leaves all true and
    // so counts as success.
    any = any || all;
  }
  return any;
}

bool RegistrationHelper::SetFilterMerit(std::uint32_t merit, platform::Hkey root, const char* keyPath) {
  if (!keyPath) return false;
  const platform::Dword size = FilterDataSize(root, keyPath);
  std::vector<std::uint8_t> data(size, 0);
  {
    platform::KeyHandle key;
    // The key is opened read-only inside this block and closed at its end, before it is opened
    // again for writing.
    if (platform::RegOpenKeyExA(root, keyPath, 0, platform::kKeyRead, &key) != platform::err::kSuccess) return false;
    platform::Dword type = 0;
    platform::Dword got = size;
    // got != size rejects a value whose length differs from the probed one, so the buffer is never
    // written back with a different length.
    if (platform::RegQueryValueExA(key.Get(), kFilterDataValue, &type, data.data(), &got) != platform::err::kSuccess ||
        type != platform::kRegBinary || got != size)
      return false;
  }
  // Checked after the read, so a short value returns false without anything being opened for
  // writing.
  if (size < kMeritOffset + 4) return false;  // no merit field
  // Stored little-endian: merit 0x00600000 puts bytes 00 00 60 00 at offsets 4 to 7, while all
  // other bytes keep what was read.
  for (int i = 0; i < 4; ++i) data[kMeritOffset + i] = static_cast<std::uint8_t>(merit >> (8 * i));
  platform::KeyHandle key;
  if (platform::RegCreateKeyExA(root, keyPath, platform::kRegOptionNonVolatile, platform::kKeyWrite, &key,
                                nullptr) != platform::err::kSuccess)
    return false;
  return platform::RegSetValueExA(key.Get(), kFilterDataValue, platform::kRegBinary, data.data(), size) ==
         platform::err::kSuccess;
}

bool RegistrationHelper::RunRegsvr32(const char* path, bool unregister) {
  if (!path) return false;
  char system[platform::kMaxPath] = {};
  const unsigned n = platform::GetSystemDirectoryA(system, sizeof system);
  // 0 means the call failed, and a result not below the buffer size means the folder did not fit.
  if (n == 0 || n >= sizeof system) return false;
  std::string program = system;
  // The separator is added only when missing, so a root such as "C:\" does not get a second one.
  if (!install::EndsWithCharacter(program, '\\')) program.push_back('\\');
  program += kRegistrationProgram;
  std::string parameters = "/s ";
  if (unregister) parameters += "/u ";
  parameters += "\"";
  parameters += path;
  // For example, unregistering C:\x\a.dll gives the parameters /s /u "C:\x\a.dll".
  parameters += "\"";
  platform::Sleep(kBeforeStartMs);
  // Shell results not above se::kLastError mean the program did not start.
  if (platform::ShellExecuteA(nullptr, nullptr, program.c_str(), parameters.c_str(), nullptr, platform::sw::kHide) <=
      platform::se::kLastError)
    return false;
  platform::Sleep(kAfterStartMs);
  // The program's file being in use is the only sign used that it is still running; the loop ends
  // as soon as the file is free.
  for (int i = 0; i < kBusyChecks && install::IsFileLocked(program.c_str()); ++i) platform::Sleep(kBusyPauseMs);
  return true;
}

}  // namespace sys
