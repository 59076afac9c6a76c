// The service control manager: a service that a setup program installs is
// there to open until the same program removes it with "-D".
#include <string>

#include "platform/error.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using conformance::WaitFor;
using namespace platform;

// Adds cleanup to the shared fixture: a test service still present at teardown is removed through
// the setup program's -D.
class ServiceTest : public OtherProgramsTest {
 protected:
  // Opens the manager with full access and the service as the updater
  // does; true when both open.
  static bool ServiceExists(const char* name) {
    ServiceHandle manager = OpenSCManagerA(nullptr, nullptr, kScManagerAllAccess);
    if (!manager) return false;
    // The service is opened with query-status and stop rights, so "exists" here means it can be
    // opened with those rights.
    ServiceHandle service = OpenServiceA(manager, name, kServiceQueryStatus | kServiceStop);
    return service.IsValid();
  }
  static std::intptr_t RunSetup(const char* parameters) {
    const std::string setup =
        conformance::ProgramFixturePath(conformance::ProgramFixture::ServiceSetup);
    // Returns ShellExecuteA's result. Values above se::kLastError mean the program was started;
    // lower values are error codes.
    return ShellExecuteA(nullptr, "open", setup.c_str(), parameters, nullptr, sw::kShow);
  }
  void TearDown() override {
    if (ServiceExists(conformance::kTestServiceName)) {
      RunSetup("-D");
      // Removal runs in another process, so teardown polls until the service is gone before the
      // base teardown.
      WaitFor([] { return !ServiceExists(conformance::kTestServiceName); }, 300);
    }
    OtherProgramsTest::TearDown();
  }
};

TEST_F(ServiceTest, SetupProgramInstallsAndRemovesTheService) {
  if (ServiceExists(conformance::kTestServiceName)) {  // left by an earlier run
    RunSetup("-D");
    ASSERT_TRUE(WaitFor([] { return !ServiceExists(conformance::kTestServiceName); }, 300));
  }
  // A start result only shows the setup program launched, so the service's appearance is polled
  // for separately.
  EXPECT_GT(RunSetup(nullptr), se::kLastError);
  EXPECT_TRUE(WaitFor([] { return ServiceExists(conformance::kTestServiceName); }, 150));
  // Service names are compared without regard to case, so the lower-case name opens the same
  // service.
  EXPECT_TRUE(ServiceExists("variridaupdtestsvc")) << "service names ignore case";

  EXPECT_GT(RunSetup("-D"), se::kLastError);
  EXPECT_TRUE(WaitFor([] { return !ServiceExists(conformance::kTestServiceName); }, 300));
}

TEST_F(ServiceTest, MissingServiceAndBadHandlesAreTold) {
  ServiceHandle manager = OpenSCManagerA(nullptr, nullptr, kScManagerAllAccess);
  ASSERT_TRUE(manager.IsValid());
  ServiceHandle missing = OpenServiceA(manager, "VariridaNoSuchService", kServiceQueryStatus);
  EXPECT_FALSE(missing.IsValid());
  // A missing name gives service-does-not-exist, while an empty manager handle gives
  // invalid-handle instead.
  EXPECT_EQ(GetLastError(), err::kServiceDoesNotExist);

  ServiceHandle none;
  ServiceHandle fromNothing = OpenServiceA(none, "VariridaNoSuchService", kServiceQueryStatus);
  EXPECT_FALSE(fromNothing.IsValid());
  EXPECT_EQ(GetLastError(), err::kInvalidHandle);

  // Resetting a valid manager handle closes it successfully, whereas closing a null handle fails.
  EXPECT_TRUE(manager.Reset());
  EXPECT_FALSE(CloseServiceHandle(nullptr));
}

TEST_F(ServiceTest, ReadingAccessToTheManagerIsGiven) {
  ServiceHandle manager = OpenSCManagerA(nullptr, nullptr, kScManagerConnect);
  EXPECT_TRUE(manager.IsValid());
}

}  // namespace
