// Starting programs through the shell: what a missing or unrunnable file
// answers, and the system's registration program on a self-registering
// library.
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using namespace platform;

class ShellTest : public OtherProgramsTest {};

using conformance::WaitFor;

// Keeps exactly the characters that GetSystemDirectoryA reported. On failure n is 0 and the string
// is empty.
std::string SystemFolder() {
  char buffer[kMaxPath] = {};
  const unsigned n = GetSystemDirectoryA(buffer, sizeof buffer);
  return std::string(buffer, n);
}

TEST_F(ShellTest, MissingOrUnrunnableFilesAreRefusedWithTheirCode) {
  const std::string dir = Scratch();
  // Eight bytes with no executable header, so the shell must refuse the file as a bad format
  // rather than as missing.
  ASSERT_TRUE(WriteFileBytes(dir + "fake.exe", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'e'}));
  struct Case {
    std::string file;
    std::intptr_t expected;
  };
  const Case cases[] = {
      {dir + "none.exe", se::kFileNotFound},
      {dir + "none\\x.exe", se::kFileNotFound},  // the folder is missing: still "file"
      {dir + "fake.exe", se::kBadFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShellExecuteA(nullptr, "open", c.file.c_str(), nullptr, nullptr, sw::kHide),
              c.expected)
        << c.file;
  }
}

TEST_F(ShellTest, RegistrationProgramRegistersAndUnregistersALibrary) {
  // A path with a space, quoted as the updater passes it.
  const std::string dir = Scratch() + "self reg\\";
  // The new folder's name ends with a space word and is created without its trailing backslash.
  ASSERT_TRUE(CreateDirectoryA(dir.substr(0, dir.size() - 1).c_str()));
  const std::string library = dir + "server.dll";
  Track(library);
  ASSERT_TRUE(conformance::InstallFixture(conformance::Fixture::SelfRegistering, library));
  const std::string regsvr32 = SystemFolder() + "\\Regsvr32.exe";
  // Registered means the key holds a REG_SZ "Server" value longer than its terminator alone.
  auto registered = [] {
    KeyHandle key;
    Dword type = 0, size = 0;
    return RegOpenKeyExA(kHkeyLocalMachine, conformance::kSelfRegistrationKey, 0, kKeyRead,
                         &key) == err::kSuccess &&
           RegQueryValueExA(key.Get(), "Server", &type, nullptr, &size) == err::kSuccess &&
           type == kRegSz && size > 1;
  };
  // The key is cleared first so that only this run's registration can make the check pass.
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);

  const std::string quoted = "\"" + library + "\"";
  // A null verb asks for the default action. A result above se::kLastError only shows that
  // regsvr32 started, so the registry is then polled.
  EXPECT_GT(ShellExecuteA(nullptr, nullptr, regsvr32.c_str(), ("/s " + quoted).c_str(), nullptr,
                          sw::kHide),
            se::kLastError);
  EXPECT_TRUE(WaitFor(registered));

  EXPECT_GT(ShellExecuteA(nullptr, nullptr, regsvr32.c_str(), ("/s /u " + quoted).c_str(), nullptr,
                          sw::kHide),
            se::kLastError);
  // Unregistering removes the whole key, so success is seen as file-not-found when opening it.
  EXPECT_TRUE(WaitFor([] {
    KeyHandle key;
    return RegOpenKeyExA(kHkeyLocalMachine, conformance::kSelfRegistrationKey, 0, kKeyRead,
                         &key) == err::kFileNotFound;
  }));
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
  // The registration program may still hold the library for a moment.
  WaitFor([&] { return DeleteFileA(library.c_str()); }, 50);
}

// Given a bare program name, the shell finds the program in the system folder, both with and
// without the .exe extension.
TEST_F(ShellTest, BareProgramNameIsFoundInTheSystemFolder) {
  // Silent, and naming no library that exists: nothing but the start.
  const std::string params = "/s \"" + Scratch() + "none.dll\"";
  EXPECT_GT(ShellExecuteA(nullptr, "open", "Regsvr32.exe", params.c_str(), nullptr, sw::kHide),
            se::kLastError);
  EXPECT_GT(ShellExecuteA(nullptr, "open", "regsvr32", params.c_str(), nullptr, sw::kHide),
            se::kLastError);
}

}  // namespace
