// The sample installed machines of samples/machines, loaded as the updater
// will meet them: each loads and passes `upkit machine check`; its Windows
// classifies as its row says; the product location finds the suite where its
// registry says, with a key file at the release the row names and, for a
// release the update list knows, exactly that release's size; the control
// library answers with folders that exist; the suite's service, its Lantern
// window and its programs are there and act as the suite's would. drive_c/ of each machine is made by `make` (samplegen
// --machines); the rows here are written independently of the generator's own
// table, so a slip in either shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "install/companion_library.h"
#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/os_edition.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "platform/sim/machine.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/os_state.h"
#include "platform/sim/profile_file.h"
#include "platform/sim/registry.h"
#include "platform/sim/registry_view.h"
#include "platform/sim/suite_libraries.h"
#include "install/product_location.h"
#include "tests/support/sample_package.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sim = platform::sim;
using install::PlatformClass;

constexpr const char* kX86Common = "C:\\Program Files (x86)\\Common Files\\Nv\\QLXCommon\\";
constexpr const char* kX86Shared = "C:\\Program Files (x86)\\Common Files\\Nv\\SharedLib\\";
constexpr const char* kX86Install = "C:\\Program Files (x86)\\Nv\\Varirida\\";
constexpr const char* kCommon = "C:\\Program Files\\Common Files\\Nv\\QLXCommon\\";
constexpr const char* kShared = "C:\\Program Files\\Common Files\\Nv\\SharedLib\\";
constexpr const char* kInstall = "C:\\Program Files\\Nv\\Varirida\\";

struct SampleCase {
  const char* folder;
  std::int32_t edition;
  PlatformClass platformClass;
  bool sixtyFourBit;
  const char* installFolder;   // null: the suite is not installed
  const char* productVersion;  // of the key file
  bool releaseInList;          // the update list has this release (and so its key-file size)
  int keyFileAge;              // sign of (key file's write time - the time the list gives it)
  const char* displayName;
  const char* displayVersion;
  const char* commonFolder;     // what the control library names
  const char* sharedLibFolder;  // its folder 17
  bool service;                 // machine.ini notes the service tnsvcg
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.folder; }

const SampleCase kCases[] = {
    {"installed-10.29", 21, PlatformClass::Nt6x64, true, kX86Install, "10, 2, 9, 0", true, -1,
     "Nv's Varirida 10.29", "10.29.000", kX86Common, kX86Shared, true},
    {"installed-10.32", 21, PlatformClass::Nt6x64, true, kX86Install, "10, 3, 2, 0", true, 0,
     "Nv's Varirida 10.32", "10.32.000", kX86Common, kX86Shared, true},
    {"installed-10.33", 21, PlatformClass::Nt6x64, true, kX86Install, "10, 3, 3, 0", false, 1,
     "Nv's Varirida 10.33", "10.33.000", kX86Common, kX86Shared, true},
    {"not-installed", 21, PlatformClass::Nt6x64, true, nullptr, nullptr, false, 0, nullptr, nullptr, nullptr,
     nullptr, false},
    {"win2000-10.15", 11, PlatformClass::Nt5x86, false, kInstall, "10, 1, 5, 0", true, -1,
     "Nv's Varirida 10.15", "10.15.000", kCommon, kShared, true},
    {"winxp64-10.29", 19, PlatformClass::Nt5x64, true, kX86Install, "10, 2, 9, 0", true, -1,
     "Nv's Varirida 10.29 (Update)", "10.29.000", kX86Common, kX86Shared, true},
    {"win98-10.09", 3, PlatformClass::Win9x, false, kInstall, "10, 0, 9, 0", true, -1,
     "Nv's Varirida 10.09", "10.09.000", kCommon, kShared, false},
};

fs::path MachinesFolder() { return fs::path(UPD_SOURCE_DIR) / "samples" / "machines"; }

// The four numbers of a version text ("10,2,9,0" or "10, 2, 9, 0").
std::optional<std::array<int, 4>> VersionNumbers(const std::string& text) {
  std::array<int, 4> v{};
  int field = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      v[field] = v[field] * 10 + (c - '0');
      digits = true;
    } else if (c == ',' || c == '.') {
      if (!digits || ++field > 3) return std::nullopt;
      digits = false;
    } else if (c != ' ') {
      return std::nullopt;
    }
  }
  if (field != 3 || !digits) return std::nullopt;
  return v;
}

// The update list's releases and the time it gives the key file, read as the
// updater reads the list.
struct UpdateList {
  std::string keyFile;
  std::vector<std::pair<std::array<int, 4>, std::uint32_t>> releases;  // version, key-file size
  std::uint64_t keyFileTime = 0;
};

UpdateList ReadUpdateList() {
  const std::string bytes = testsupport::ReadText(fs::path(UPD_SOURCE_DIR) / "samples/package-10.32/uplist.ini");
  auto text = [&](const char* section, const std::string& key) {
    char buffer[300] = {};
    sim::ProfileGetString(bytes, section, key.c_str(), "", buffer, sizeof buffer);
    return std::string(buffer);
  };
  auto number = [&](const char* section, const std::string& key) {
    return sim::ProfileGetInt(bytes, section, key.c_str(), 0);
  };
  UpdateList list;
  list.keyFile = text("General", "KeyFile");
  const std::uint32_t count = number("General", "Versions");
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto v = VersionNumbers(text("General", "Version" + std::to_string(i))))
      list.releases.emplace_back(*v, number("General", "Length" + std::to_string(i)));
  }
  // The key file is an entry of [Group0] that gives its time in the list.
  for (std::uint32_t j = 0, files = number("Group0", "Files"); j < files; ++j) {
    const std::string path = text("Group0", "Path" + std::to_string(j));
    if (path.size() > list.keyFile.size() && path.substr(path.size() - list.keyFile.size() - 1) == "\\" + list.keyFile)
      list.keyFileTime = (std::uint64_t{number("Group0", "PathTimeH" + std::to_string(j))} << 32) |
                         number("Group0", "PathTimeL" + std::to_string(j));
  }
  return list;
}

// The key under HKEY_LOCAL_MACHINE that the updater means by key: on a 64-bit
// machine it sees the registry through the 32-bit view.
const sim::RegKey* UpdatersKey(const sim::Machine& m, const std::string& key) {
  return m.registry.FindKey(sim::RootKey::kLocalMachine, m.os.wow64 ? sim::ThirtyTwoBitViewPath(key) : key);
}

// The text of a string value (its data up to the first zero); nullopt when
// the key or value is missing.
std::optional<std::string> StringValue(const sim::Machine& m, const std::string& key, const char* name) {
  const sim::RegKey* k = UpdatersKey(m, key);
  const sim::RegValue* v = k ? k->FindValue(name) : nullptr;
  if (!v) return std::nullopt;
  return v->data.substr(0, v->data.find('\0'));
}

bool IsFolder(const std::string& path) {
  const platform::Dword a = platform::GetFileAttributesA(path.c_str());
  return a != platform::kInvalidFileAttributes && (a & platform::kAttrDirectory);
}

TEST(SampleMachineFolders, EveryMachineFolderHasARowAndEveryRowAFolder) {
  std::set<std::string> folders, rows;
  for (const auto& entry : fs::directory_iterator(MachinesFolder()))
    if (fs::exists(entry.path() / "machine.ini")) folders.insert(entry.path().filename().string());
  for (const SampleCase& c : kCases) rows.insert(c.folder);
  EXPECT_EQ(folders, rows);
}

class SampleMachine : public testing::TestWithParam<SampleCase> {
 protected:
  void SetUp() override {
    install::ResetDriverFileState();
    install::ResetSuiteFolders();
    dir_ = MachinesFolder() / GetParam().folder;
    ASSERT_TRUE(fs::exists(dir_ / "drive_c"))
        << dir_ << " has no drive_c/: run `make` (or samplegen --machines samples/machines "
                   "samples/package-10.32/uplist.ini)";
    std::string error;
    machine_ = sim::LoadMachineFolder(dir_, &error);
    ASSERT_TRUE(machine_) << error;
    scope_ = std::make_unique<sim::ScopedMachine>(*machine_);
    // The product location reads its registry keys from the updater's string table.
    ASSERT_TRUE(machine_->program.Load(testsupport::UpdaterImage(), &error)) << error;
  }

  void TearDown() override {
    install::ResetDriverFileState();
    install::ResetSuiteFolders();
  }

  std::string UninstallKey() const {
    char buffer[512] = {};
    platform::LoadStringA(platform::GetModuleHandleA(nullptr), install::kUninstallKeyString, buffer, sizeof buffer);
    return buffer;
  }
  std::string AppPathsKey() const {
    char buffer[512] = {};
    platform::LoadStringA(platform::GetModuleHandleA(nullptr), install::kAppPathsKeyString, buffer, sizeof buffer);
    return buffer;
  }

  fs::path dir_;
  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<sim::ScopedMachine> scope_;
};

TEST_P(SampleMachine, PassesUpkitMachineCheck) {
  const testsupport::ToolRun run = testsupport::RunTool({testsupport::UpkitPath(), "machine", "check", dir_.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, dir_.string() + ": ok\n");
}

TEST_P(SampleMachine, WindowsClassifiesAsItsRowSays) {
  const SampleCase& c = GetParam();
  install::OsEdition os;
  ASSERT_TRUE(install::DetectOsEdition(&os));
  EXPECT_EQ(os.edition, c.edition);
  const PlatformClass platformClass = install::GetPlatformClass(os, true);
  EXPECT_EQ(platformClass, c.platformClass);

  EXPECT_EQ(machine_->os.wow64, c.sixtyFourBit);
  const std::string wow64Folder = machine_->systemDirectory.substr(0, machine_->systemDirectory.rfind('\\')) +
                                  "\\SysWOW64";
  EXPECT_EQ(IsFolder(wow64Folder), c.sixtyFourBit) << wow64Folder;
  if (c.sixtyFourBit) {
    EXPECT_EQ(sim::Wow64SystemFolder(*machine_), wow64Folder);
  }

  // The 64-bit disc driver is in the native system folder where the suite is
  // installed on a 64-bit Windows.
  const auto expected = !c.sixtyFourBit        ? install::DriverFileState::NotSixtyFourBit
                        : c.installFolder      ? install::DriverFileState::Present
                                               : install::DriverFileState::Absent;
  EXPECT_EQ(install::GetDriverFileState(platformClass), expected);
}

TEST_P(SampleMachine, InstalledReleaseIsWhereTheRegistrySays) {
  const SampleCase& c = GetParam();
  std::string folder = "stale";
  ASSERT_EQ(install::FindInstallFolder(&folder), c.installFolder != nullptr) << folder;
  if (!c.installFolder) {
    EXPECT_EQ(UpdatersKey(*machine_, AppPathsKey()), nullptr);
    EXPECT_EQ(UpdatersKey(*machine_, UninstallKey()), nullptr);
    EXPECT_FALSE(IsFolder(std::string(kX86Install))) << "no install folder left behind";
    return;
  }
  EXPECT_EQ(folder, c.installFolder);
  EXPECT_EQ(StringValue(*machine_, UninstallKey(), "InstallLocation"), c.installFolder);
  EXPECT_EQ(StringValue(*machine_, UninstallKey(), "DisplayName"), c.displayName);
  EXPECT_EQ(StringValue(*machine_, UninstallKey(), "DisplayVersion"), c.displayVersion);

  const UpdateList list = ReadUpdateList();
  ASSERT_FALSE(list.releases.empty());
  const std::string keyFile = folder + list.keyFile;
  std::string version;
  ASSERT_TRUE(install::ReadProductVersion(keyFile.c_str(), &version)) << keyFile;
  EXPECT_EQ(version, c.productVersion);
  const auto numbers = VersionNumbers(version);
  ASSERT_TRUE(numbers) << version;
  const std::uint32_t size = install::GetFileSize32(keyFile.c_str());
  const auto release = std::find_if(list.releases.begin(), list.releases.end(),
                                    [&](const auto& r) { return r.first == *numbers; });
  if (c.releaseInList) {
    ASSERT_NE(release, list.releases.end()) << version << " is no release of the list";
    EXPECT_EQ(size, release->second) << "the key file's size is not the list's Length for " << version;
  } else {
    EXPECT_EQ(release, list.releases.end()) << version;
    EXPECT_GT(*numbers, list.releases.back().first) << "a release the list does not know is a newer one";
    for (const auto& r : list.releases) EXPECT_NE(size, r.second) << "a size the list knows";
  }

  platform::FileTime written;
  ASSERT_TRUE(install::GetFileTimes(keyFile.c_str(), nullptr, nullptr, &written));
  ASSERT_NE(list.keyFileTime, 0u);
  const int age = written.Value() < list.keyFileTime ? -1 : written.Value() > list.keyFileTime ? 1 : 0;
  EXPECT_EQ(age, c.keyFileAge) << "the installed key file against the list's time for it";
}

TEST_P(SampleMachine, ControlLibraryNamesFoldersThatExist) {
  const SampleCase& c = GetParam();
  constexpr const char* kSettings = "SOFTWARE\\Q.L.X\\TNCtrl";
  if (!c.installFolder) {
    EXPECT_EQ(UpdatersKey(*machine_, kSettings), nullptr);
    EXPECT_FALSE(IsFolder(std::string(kX86Common)));
    return;
  }
  const std::string library = std::string(c.installFolder) + install::kControlLibraryName;
  std::string version;
  ASSERT_TRUE(install::ReadProductVersion(library.c_str(), &version)) << library;
  EXPECT_EQ(version, c.productVersion) << "the control library comes with its release";

  // The simulated library answers with the suite's settings in the registry.
  machine_->suite.control.commonPath = StringValue(*machine_, kSettings, "CommonPath");
  const auto shared = StringValue(*machine_, kSettings, "SharedLibPath");
  ASSERT_TRUE(machine_->suite.control.commonPath && shared);
  machine_->suite.control.folders[install::kSharedLibFolderId] = *shared;
  sim::InstallControlLibrary(*machine_, library);
  install::CompanionLibrary companion;
  install::ResolveSuiteFolders(companion);
  const install::SuiteFolders& folders = install::ProcessSuiteFolders();
  EXPECT_EQ(std::string(folders.commonFolder.c_str()), c.commonFolder);
  EXPECT_EQ(std::string(folders.sharedLibFolder.c_str()), c.sharedLibFolder);
  EXPECT_TRUE(IsFolder(c.commonFolder)) << c.commonFolder;
  EXPECT_TRUE(IsFolder(c.sharedLibFolder)) << c.sharedLibFolder;
  EXPECT_FALSE(install::FileExists((std::string(c.installFolder) + install::kControlResourceLibraryName).c_str()))
      << "the resource library is gone once the library was asked";
}

TEST_P(SampleMachine, TheSuitesServiceWindowAndProgramsAreThereAndAct) {
  const SampleCase& c = GetParam();
  auto program = [&](const std::string& path) { return machine_->programs.Find(sim::FileSystem::KeyOf(path)); };
  if (!c.installFolder) {
    EXPECT_TRUE(machine_->services.All().empty());
    EXPECT_EQ(platform::FindWindowA("NvLantern", nullptr), nullptr);
    EXPECT_EQ(machine_->programs.All().size(), 2u) << "only Regsvr32.exe, in system32 and SysWOW64";
    return;
  }
  // The Lantern program runs with its window, which closes 1.2 s after WM_CLOSE.
  const std::string lantern = std::string(c.installFolder) + "NvLantern.exe";
  EXPECT_TRUE(install::FileExists(lantern.c_str())) << lantern;
  ASSERT_TRUE(program(lantern));
  EXPECT_EQ(program(lantern)->kind, "Lantern");
  const platform::WindowHandle window = platform::FindWindowA("NvLantern", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(machine_->windows.Get(window)->program, lantern);
  platform::SendMessageA(window, platform::wm::kClose, 0, 0);
  platform::Sleep(1200);
  EXPECT_EQ(platform::FindWindowA("NvLantern", nullptr), nullptr);

  // The virtual-drive installer is known where the update may install it (Vista and later).
  const bool vista = c.platformClass == PlatformClass::Nt6x86 || c.platformClass == PlatformClass::Nt6x64;
  const sim::SimProgram* mountPrep = program(std::string(c.installFolder) + "virtualPRiSM\\MountPrep.exe");
  EXPECT_EQ(mountPrep != nullptr, vista);
  if (mountPrep) EXPECT_EQ(mountPrep->kind, "MountPrep");

  const std::string setup = std::string(c.commonFolder) + "GenSvcSetup.exe";
  const std::string binary = std::string(c.commonFolder) + "tnsvcgen.exe";
  if (!c.service) {
    EXPECT_TRUE(machine_->services.All().empty());
    EXPECT_FALSE(install::FileExists(setup.c_str())) << "no service setup program without services";
    EXPECT_FALSE(program(setup));
    return;
  }
  // The service runs and holds its program; the setup program removes it
  // 3 s after "-D" and installs it again 1 s after a start without argument.
  const sim::SimService* service = machine_->services.Find("tnsvcg");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->binaryPath, binary);
  EXPECT_TRUE(service->running);
  EXPECT_TRUE(install::IsFileLocked(binary.c_str())) << binary;
  ASSERT_TRUE(program(setup));
  EXPECT_EQ(program(setup)->kind, "GenSvcSetup");
  EXPECT_GT(platform::ShellExecuteA(nullptr, "open", setup.c_str(), "-D", nullptr, platform::sw::kShow), 32);
  platform::Sleep(2999);
  EXPECT_NE(machine_->services.Find("tnsvcg"), nullptr);
  platform::Sleep(1);
  EXPECT_EQ(machine_->services.Find("tnsvcg"), nullptr);
  EXPECT_FALSE(install::IsFileLocked(binary.c_str()));
  EXPECT_GT(platform::ShellExecuteA(nullptr, "open", setup.c_str(), nullptr, nullptr, platform::sw::kShow), 32);
  platform::Sleep(1000);
  EXPECT_NE(machine_->services.Find("tnsvcg"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleMachine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SampleCase>& info) {
                           std::string name = info.param.folder;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
