// The engine loads the list the executable carries on both backends, and
// resolves each "Install Path" kind to its folder on this machine: the
// install folder (a scratch folder here), the suite's folders that the
// control library names, the system folder's driver folder, and the
// "virtualPRiSM\Vista" folder, which is made when missing.
#include <string>

#include "install/companion_library.h"
#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/os_edition.h"
#include "install/update_engine.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using namespace platform;
using conformance::Fixture;

std::string SystemFolder() {
  char buffer[kMaxPath] = {};
  GetSystemDirectoryA(buffer, sizeof buffer);
  return buffer;
}

bool IsFolder(const std::string& path) {
  const Dword a = GetFileAttributesA(path.c_str());
  return a != kInvalidFileAttributes && (a & kAttrDirectory);
}

class UpdateListTest : public conformance::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    install::ResetSuiteFolders();
    install::ResetDriverFileState();
    installFolder_ = Scratch();
    const std::string control = installFolder_ + install::kControlLibraryName;
    Track(control);
    ASSERT_TRUE(conformance::InstallFixture(Fixture::Control, control));
    common_ = installFolder_ + "Common";  // without its "\": the engine adds it
    shared_ = installFolder_ + "Shared\\";
    conformance::SetControlAnswers(common_.c_str(), shared_.c_str());
  }
  void TearDown() override {
    install::ResetSuiteFolders();
    install::ResetDriverFileState();
    conformance::SetControlAnswers(nullptr, nullptr);
    RemoveDirectoryA((installFolder_ + "virtualPRiSM\\Vista").c_str());
    RemoveDirectoryA((installFolder_ + "virtualPRiSM").c_str());
    PlatformTest::TearDown();
  }

  install::EngineServices Services() const {
    install::EngineServices services;
    services.findInstallFolder = [folder = installFolder_](std::string* out) {
      *out = folder;
      return true;
    };
    return services;
  }

  std::string installFolder_, common_, shared_;
};

TEST_F(UpdateListTest, LoadsTheCarriedListWithEveryTargetResolved) {
  install::UpdateEngine engine(Services());
  ASSERT_EQ(engine.LoadUpdateList(), 53);
  EXPECT_EQ(engine.groupCount, 10);
  EXPECT_EQ(engine.releaseCount, 29);
  EXPECT_EQ(engine.installFolder.str(), installFolder_);
  auto target = [&](int g, int j) { return engine.groups[g].files[j].targetPath; };
  EXPECT_EQ(target(0, 0), installFolder_ + "ZIRAZI9.exe");                       // ProductFolder, empty
  EXPECT_EQ(target(6, 0), installFolder_ + "Doc\\ReadMe.txt");                   // ProductFolder, "Doc"
  EXPECT_EQ(target(1, 0), common_ + "\\tnsvcgen.exe");                           // CommonFolder
  EXPECT_EQ(target(8, 0), common_ + "\\\\TARN9\\DiscPreset.ini");                 // CommonGenerationFolder
  EXPECT_EQ(target(7, 0).rfind(shared_, 0), 0u) << target(7, 0);                  // SharedLibFolder
  const bool nt = install::IsNtPlatform();
  const std::string driverFolder = SystemFolder() + (nt ? "\\drivers\\" : "\\IOSUBSYS\\");
  EXPECT_EQ(target(4, 0), driverFolder + "cdrnvdrv.sys");                        // SystemFolder, "driver"
  EXPECT_EQ(engine.groups[4].installPath, driverFolder);
  const bool sixtyFour = install::Is64BitSystem(engine.GetPlatformClass());
  EXPECT_EQ(engine.groups[4].redirectionOff, sixtyFour ? 1 : 0);
  EXPECT_EQ(engine.groups[0].redirectionOff, 0);
  // The control library was asked and let go; its resource library is gone.
  EXPECT_FALSE(install::FileExists((installFolder_ + install::kControlResourceLibraryName).c_str()));
}

TEST_F(UpdateListTest, PrismVistaFolderIsMadeAndUnknownFoldersGiveNoTarget) {
  install::UpdateEngine engine(Services());
  ASSERT_TRUE(engine.installFolder.Assign(installFolder_));
  ASSERT_FALSE(IsFolder(installFolder_ + "virtualPRiSM"));
  // One level is made: without "virtualPRiSM" the Vista folder cannot be.
  EXPECT_EQ(engine.BuildTargetPath("C:\\b\\MountPrep.exe", "VirtualPrismVista", install::InstallPathKind::PrismVistaFolder),
            installFolder_ + "virtualPRiSM\\Vista\\MountPrep.exe");
  EXPECT_FALSE(IsFolder(installFolder_ + "virtualPRiSM\\Vista"));
  ASSERT_TRUE(CreateDirectoryA((installFolder_ + "virtualPRiSM").c_str()));
  EXPECT_EQ(engine.BuildTargetPath("C:\\b\\MountPrep.exe", "virtualprismvista", install::InstallPathKind::PrismVistaFolder),
            installFolder_ + "virtualPRiSM\\Vista\\MountPrep.exe");
  EXPECT_TRUE(IsFolder(installFolder_ + "virtualPRiSM\\Vista"));

  // Without the control library's answers the suite folders stay unknown,
  // and their entries resolve to nothing rather than to the drive's root.
  install::ResetSuiteFolders();
  for (const char* keyword : {"SharedLib", "QLXCommon", "QLXCommon_TARN9"}) {
    EXPECT_EQ(engine.BuildTargetPath("C:\\b\\x.dll", keyword, package::ClassifyInstallPath(keyword)), "") << keyword;
  }
}

}  // namespace
