// The suite's resident window and service as the updater handles them, on
// both backends: under Wine with the fixture window and the fixture service
// in real time, on the simulated machine on its clock.
#include <string>

#include "install/companion_library.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "system/resident_programs.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using conformance::WaitFor;
using namespace platform;

class ResidentProgramsTest : public OtherProgramsTest {
 protected:
  void SetUp() override {
    OtherProgramsTest::SetUp();
    ASSERT_TRUE(WaitFor([] { return FindWindowA(sys::kLanternWindowClass, nullptr) == nullptr; }, 150));
  }
  // Starts the Lantern fixture closing closeMs after WM_CLOSE (-1: never);
  // true once its window is up.
  bool StartLantern(int closeMs) {
    const std::string program = conformance::ProgramFixturePath(conformance::ProgramFixture::Lantern);
    if (ShellExecuteA(nullptr, "open", program.c_str(), std::to_string(closeMs).c_str(), nullptr,
                      sw::kShow) <= se::kLastError) {
      return false;
    }
    return WaitFor([] { return FindWindowA(sys::kLanternWindowClass, nullptr) != nullptr; });
  }
  // Runs CloseLanternWindow and stores the milliseconds it took.
  int CloseTimed(Dword* elapsedMs) {
    const Dword start = GetTickCount();
    const int result = sys::CloseLanternWindow();
    *elapsedMs = GetTickCount() - start;
    return result;
  }
};

TEST_F(ResidentProgramsTest, LanternWindowClosesOrIsGivenUpAfterTenWaits) {
  Dword elapsed = 0;
  EXPECT_EQ(CloseTimed(&elapsed), 1) << "no window";
  EXPECT_LT(elapsed, 250u) << "without waiting";

  ASSERT_TRUE(StartLantern(1200));
  EXPECT_EQ(CloseTimed(&elapsed), 0);
  // Gone after 1.2 s: seen after the third half-second wait.
  EXPECT_GE(elapsed, 1500u);
  EXPECT_LT(elapsed, 2000u);
  EXPECT_EQ(FindWindowA(sys::kLanternWindowClass, nullptr), nullptr);

  ASSERT_TRUE(StartLantern(-1));
  EXPECT_EQ(CloseTimed(&elapsed), -1);
  EXPECT_GE(elapsed, 5000u) << "ten waits";
  EXPECT_LT(elapsed, 5500u);
  WindowHandle stays = FindWindowA(sys::kLanternWindowClass, nullptr);
  ASSERT_NE(stays, nullptr) << "not ended by the updater";
  conformance::EndFixtureWindow(stays);
}

class ServiceSetupTest : public OtherProgramsTest {
 protected:
  void SetUp() override {
    OtherProgramsTest::SetUp();
    // The suite's common folder is the fixture programs' folder, as the
    // control library reports it; the setup program and its service are the
    // tests' own.
    const std::string setup = conformance::ProgramFixturePath(conformance::ProgramFixture::ServiceSetup);
    const std::string folder = setup.substr(0, setup.find_last_of('\\') + 1);
    names_.program = "fx_svcsetup.exe";
    names_.service = conformance::kTestServiceName;
    ASSERT_EQ(setup, folder + names_.program);
    const std::string installFolder = Scratch();
    const std::string control = installFolder + install::kControlLibraryName;
    Track(control);
    ASSERT_TRUE(conformance::InstallFixture(conformance::Fixture::Control, control));
    conformance::SetControlAnswers(folder.c_str(), nullptr);
    install::ResetSuiteFolders();
    install::CompanionLibrary library;
    install::ResolveSuiteFolders(library, [installFolder](install::PathText* out) {
      return out->Assign(installFolder);
    });
    install::SuiteFolderText common;
    ASSERT_TRUE(install::GetCommonFolder(&common));
    ASSERT_EQ(common.str(), folder);
  }
  void TearDown() override {
    if (sys::ServiceExists(names_.service)) sys::RunServiceSetup(false, nullptr, names_);
    install::ResetSuiteFolders();
    OtherProgramsTest::TearDown();
  }
  sys::ServiceSetupNames names_;
};

TEST_F(ServiceSetupTest, ServiceGoesWithRemovalAndComesBackWithInstallation) {
  if (sys::ServiceExists(names_.service)) {  // left by an earlier run
    ASSERT_TRUE(sys::RunServiceSetup(false, nullptr, names_));
  }
  ASSERT_FALSE(sys::ServiceExists(names_.service));

  EXPECT_TRUE(sys::RunServiceSetup(true, nullptr, names_));
  EXPECT_TRUE(WaitFor([&] { return sys::ServiceExists(names_.service); }, 150))
      << "installed by the program started without an argument";

  EXPECT_TRUE(sys::RunServiceSetup(false, nullptr, names_));
  EXPECT_FALSE(sys::ServiceExists(names_.service)) << "removal waits until the service has gone";
}

}  // namespace
