// What the platform conformance tests need from the backend they run on: a
// fresh machine per test (the simulation) or the real one (Windows or Wine),
// a scratch folder, host files, and processes started with a given command line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run_mode.h"

namespace conformance {

// "sim" or "win32".
const char* BackendName();

// The folder of the package files that the executable embeds, on the host.
std::string PackageDir();
// Reads a file of the host (Linux) file system; empty when it cannot be read.
std::vector<std::uint8_t> ReadHostFile(const std::string& hostPath);

// Starts a new process of the backend with exactly commandLine as its
// command line and returns the run mode that process reports.
app::RunMode RunModeOfProcess(const std::string& commandLine);

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Returns a new empty folder under the temporary folder, ending in "\";
  // it and what the test tracks in it are removed at tear-down.
  std::string Scratch();
  // Remembers a file to delete at tear-down.
  void Track(const std::string& path) { tracked_.push_back(path); }
  // Creates path with content through the platform; true on success.
  bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& content);
  // Reads a whole file through the platform; empty on failure.
  std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> tracked_;
};

// Backend hooks behind PlatformTest.
void BackendSetUp();
void BackendTearDown();

// --- Suite fixtures, other programs' handles, the system under test ---

// Small libraries that stand in for the installed suite's own: the control
// library with its twelve "TNCtrl_" exports (or lacking one), filter
// libraries with a fixed filter count or a fault, and a self-registering
// library whose registration writes the value "Server" under
// HKEY_LOCAL_MACHINE\kSelfRegistrationKey (and removes it and then the empty
// key). On win32 they are DLLs built beside the test executable (folder
// "fixtures"); on the simulated machine, a file plus simulated exports.
enum class Fixture {
  Control,
  ControlWithoutMp3IsEnable,
  ControlWithoutInit,
  Filter2,
  Filter3,
  Filter4,
  FilterWithoutGetNum,
  FilterLoadFails,
  SelfRegistering,
};

// The key that the self-registering fixture's registration writes.
inline constexpr const char* kSelfRegistrationKey = "Software\\VariridaUpdateTests\\SelfRegistering";

// Puts a copy of fixture at path (which the caller tracks); true on success.
bool InstallFixture(Fixture fixture, const std::string& path);

// Programs that stand in for the installed suite's, started with
// ShellExecuteA:
// - Lantern: opens a top-level window of class "NvLantern" titled
//   kLanternTitle; its parameters are the milliseconds it takes to close
//   after WM_CLOSE, or -1 for never.
// - ServiceSetup: installs and starts the service kTestServiceName (no
//   parameters) or stops and removes it ("-D"), as the suite's service setup
//   program does with the suite's service.
// On win32 they are programs built beside the test executable (folder
// "fixtures"); on the simulated machine, a file plus a scripted behaviour.
enum class ProgramFixture { Lantern, ServiceSetup };
inline constexpr const char* kLanternTitle = "Lantern fixture";
inline constexpr const char* kTestServiceName = "VariridaUpdTestSvc";

// Returns the full path of a fixture program, ready to be started.
std::string ProgramFixturePath(ProgramFixture fixture);

// Closes a window that the Lantern fixture opened at once, whatever it does
// with WM_CLOSE (clean-up after a test).
void EndFixtureWindow(void* window);

// true when a test may restart Windows: always on the simulated machine;
// under Wine only when UPD_ALLOW_RESTART=1 says the prefix is a throw-away
// one (a restart there ends the prefix's programs that have windows).
bool RestartAllowed();
// Carries out the restart that ExitWindowsEx asked for: the simulated
// machine restarts here; Windows (Wine) does it on its own.
void CompleteRestart();

// Sets what the control fixture answers from now on: TNCtrl_GetCommonPath's
// text (null: the call fails) and TNCtrl_GetFolder's text for id 17 (null:
// it returns null).
void SetControlAnswers(const char* commonPath, const char* folder17);

// What the fixtures saw since the last ClearFixtureRecord.
struct FixtureRecord {
  std::string attachDirectory;    // current directory when the control library was attached
  std::string filterRegistryKey;  // FilterLoad's arguments
  std::string filterTempFolder;
  int filterFreeCalls = 0;
};
FixtureRecord ReadFixtureRecord();
void ClearFixtureRecord();

// A handle that "another program" holds on a file while this object lives
// (win32: a handle of this process, which the code under test does not know;
// sim: an external handle of the machine's file system).
class OtherProgramHold {
 public:
  OtherProgramHold(const std::string& path, std::uint32_t access, std::uint32_t share);
  ~OtherProgramHold();
  OtherProgramHold(const OtherProgramHold&) = delete;
  OtherProgramHold& operator=(const OtherProgramHold&) = delete;
  // true when the file is held.
  bool IsHeld() const { return token_ != 0; }

 private:
  std::uintptr_t token_ = 0;
};

// Answers the message boxes this process shows while the object lives, in
// order, with the buttons given (platform::kIdYes, ...), and remembers what
// each said. A box beyond the list is cancelled, so that a test never hangs
// on one. win32: a thread looks for the process's boxes every 50 ms and
// presses the button; sim: the machine's scripted answers.
class MessageBoxAnswers {
 public:
  explicit MessageBoxAnswers(std::vector<int> answers);
  ~MessageBoxAnswers();
  MessageBoxAnswers(const MessageBoxAnswers&) = delete;
  MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

  struct Box {
    std::string text;     // ANSI
    std::string caption;  // ANSI
    int answer = 0;
  };
  // The boxes answered so far, in the order they came up.
  std::vector<Box> Boxes() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Makes the system under test the one the environment names, so that both
// backends classify the same system: UPD_WINE_VERSION (a Wine version name,
// e.g. "winxp") and UPD_WINE_ARCH ("win64" for a 64-bit system). The win32
// backend runs on whatever Wine was set to and changes nothing; the
// simulated machine takes the values Wine reports for that setting.
void PrepareSystemUnderTest();

// Tells whether relative (e.g. "drivers\x.sys") exists in the real 64-bit
// system folder (wow64Folder false) or in the real Wow64 one (true), seen
// from outside the program's redirected view (win32: through the Wine
// prefix on the host drive). *known is false when the backend cannot look.
bool SystemFileExistsNatively(const std::string& relative, bool wow64Folder, bool* known);

}  // namespace conformance
