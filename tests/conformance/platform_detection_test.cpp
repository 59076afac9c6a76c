// Platform detection on the system the suite runs on: under Wine that is the
// prefix and Windows version Wine was given, on the simulated machine the
// system the same environment names (see PrepareSystemUnderTest). The Wine
// matrix of scripts/run-tests.sh runs this group once per setting with the
// expected edition and class in UPD_EXPECT_EDITION and UPD_EXPECT_CLASS;
// without them the default system is expected: a 32-bit Windows 7 (Wine's
// default for a 32-bit prefix), edition 20, class 4.
#include <cstdlib>
#include <string>

#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/os_edition.h"
#include "install/wow64_api.h"
#include "package/lz_library.h"
#include "formats/szdd_encoder.h"
#include "platform/error.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using conformance::SystemFileExistsNatively;
using namespace install;
using namespace platform;

// An unset or empty variable gives the fallback. Text that is not a number gives atoi's 0, which
// then fails the comparison with the detected value.
int ExpectedFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

PlatformClass ExpectedClass() {
  return static_cast<PlatformClass>(ExpectedFromEnvironment("UPD_EXPECT_CLASS", 4));
}

// GetSystemDirectoryA returns the copied length, or a larger required size when the buffer is too
// small. A zero or too-large result gives "" so that no truncated path is used.
std::string SystemFolder() {
  char folder[kMaxPath] = {};
  const unsigned n = GetSystemDirectoryA(folder, sizeof folder);
  return n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
}

class PlatformDetection : public PlatformTest {
 protected:
  // The system under test is chosen before the driver-file state is reset, so the state is
  // recomputed on that system. GetDriverFileState keeps its answer until ResetDriverFileState is
  // called.
  void SetUp() override {
    PlatformTest::SetUp();
    conformance::PrepareSystemUnderTest();
    ResetDriverFileState();
  }
  void TearDown() override {
    // Only a drivers folder that this test created is removed; one that already existed stays.
    if (!createdDriversFolder_.empty()) RemoveDirectoryA(createdDriversFolder_.c_str());
    ResetDriverFileState();
    PlatformTest::TearDown();
  }

  // Makes sure the program's view of the system folder has a "drivers"
  // folder: a Wine 64-bit prefix has none in SysWOW64, where Windows has one.
  void EnsureDriversFolder() {
    const std::string drivers = SystemFolder() + "\\drivers";
    // CreateDirectoryA fails when the folder already exists, so only a folder made here is
    // remembered for removal.
    if (CreateDirectoryA(drivers.c_str())) createdDriversFolder_ = drivers;
  }

  // Writes a small file at path; true on success.
  static bool Put(const std::string& path) {
    // kCreateAlways replaces any earlier file. The single byte written proves the location is
    // writable in the current redirection state.
    FileHandle f = CreateFileA(path.c_str(), kGenericWrite, 0, kCreateAlways, kAttrNormal);
    Dword written = 0;
    return f && WriteFile(f, "x", 1, &written);
  }

 private:
  std::string createdDriversFolder_;
};

TEST_F(PlatformDetection, ClassifiesTheRunningSystem) {
  OsEdition os;
  const bool detected = DetectOsEdition(&os);
  const OsVersionInfoEx& v = os.version;
  // Records the detected version fields with the test result, so a wrong edition or class can be
  // diagnosed from the report alone.
  RecordProperty("version", std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) +
                                "." + std::to_string(v.buildNumber) + " platform " +
                                std::to_string(v.platformId) + " suite " +
                                std::to_string(v.suiteMask) + " type " +
                                std::to_string(v.productType) + " edition " +
                                std::to_string(os.edition));
  EXPECT_TRUE(detected);
  EXPECT_EQ(os.edition, ExpectedFromEnvironment("UPD_EXPECT_EDITION", 20));
  // The class is computed from the same detection result; on the default system it should be 4.
  EXPECT_EQ(static_cast<int>(GetPlatformClass(os, detected)), static_cast<int>(ExpectedClass()));
  EXPECT_EQ(IsNtPlatform(), v.platformId == kVerPlatformWin32Nt);
}

TEST_F(PlatformDetection, VersionQueryTakesOnlyTheTwoRecordSizes) {
  // Each of these sizes differs from the two accepted record sizes, and each must be refused with
  // an insufficient-buffer error.
  for (Dword size : {Dword{0}, Dword{100}, Dword{147}, Dword{157}, Dword{160}}) {
    OsVersionInfoEx record;
    record.size = size;
    EXPECT_FALSE(GetVersionExA(&record)) << size;
    EXPECT_EQ(GetLastError(), err::kInsufficientBuffer) << size;
  }
  OsVersionInfoEx plain;
  plain.size = kOsVersionInfoSize;
  // Sentinel values in the extended fields must survive a plain-size query, which shows that the
  // call writes only the plain part.
  plain.suiteMask = 0x1234;
  plain.productType = 9;
  ASSERT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(plain.suiteMask, 0x1234) << "a plain query leaves the extended part alone";
  EXPECT_EQ(plain.productType, 9);
  EXPECT_NE(plain.majorVersion, 0u);
  if (plain.platformId != kVerPlatformWin32Nt) return;  // the 9x family has no extended record
  OsVersionInfoEx extended;
  extended.size = kOsVersionInfoExSize;
  ASSERT_TRUE(GetVersionExA(&extended));
  EXPECT_EQ(extended.majorVersion, plain.majorVersion);
  EXPECT_EQ(extended.minorVersion, plain.minorVersion);
  EXPECT_EQ(extended.buildNumber, plain.buildNumber);
  EXPECT_STREQ(extended.csdVersion, plain.csdVersion);
  // The extended record must match the plain one in every shared field and add a nonzero product
  // type.
  EXPECT_NE(extended.productType, 0) << "NT reports a product type";
}

TEST_F(PlatformDetection, Wow64FunctionsAgreeWithTheClass) {
  const bool sixtyFourBit = Is64BitSystem(ExpectedClass());
  Wow64Api api;
  // A null library name must fail to load, not fall back to some default library.
  EXPECT_EQ(api.Load(nullptr), nullptr);
  const bool loaded = api.Load("kernel32.dll") != nullptr;
  EXPECT_EQ(loaded, api.IsLoaded());
  // On a 64-bit system or Vista and later, kernel32 must provide the Wow64 functions. Older 32-bit
  // systems may lack them, so their result is not checked.
  if (sixtyFourBit || IsVistaOrLater(ExpectedClass())) {
    EXPECT_TRUE(loaded);
  }
  if (loaded) {
    int wow64 = -1;
    ASSERT_TRUE(api.QueryIsWow64(GetCurrentProcess(), &wow64));
    EXPECT_EQ(wow64 != 0, sixtyFourBit);
    // A null output pointer must be refused, not written through.
    EXPECT_FALSE(api.QueryIsWow64(GetCurrentProcess(), nullptr));
    // Switching redirection off and on succeeds only on a 64-bit system; on a 32-bit one both
    // calls report false.
    EXPECT_EQ(api.SetFsRedirection(false), sixtyFourBit);
    EXPECT_EQ(api.SetFsRedirection(true), sixtyFourBit);
  }
  api.Unload();
  EXPECT_FALSE(api.IsLoaded());
  EXPECT_FALSE(api.SetFsRedirection(false)) << "nothing loaded: a no-op";
  int flag = 0;
  EXPECT_FALSE(api.QueryIsWow64(GetCurrentProcess(), &flag));
}

TEST_F(PlatformDetection, LoadingLeavesTheCurrentDirectoryAsItWas) {
  const std::string dir = Scratch();
  char before[kMaxPath] = {};
  ASSERT_GT(GetCurrentDirectoryA(sizeof before, before), 0u);
  const std::string system = SystemFolder();
  ASSERT_FALSE(system.empty());
  for (const std::string& path :
       {std::string("kernel32.dll"), system + "\\kernel32.dll", dir + "none.dll", dir}) {
    Wow64Api api;
    api.Load(path.c_str());
    char after[kMaxPath] = {};
    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(after, before) << path;
  }
  Wow64Api fromPath;
  // Loading by full path and by bare name must succeed or fail together.
  EXPECT_EQ(fromPath.Load((system + "\\kernel32.dll").c_str()) != nullptr,
            Wow64Api().Load("kernel32.dll") != nullptr)
      << "a full path finds the same library as the bare name";
}

TEST_F(PlatformDetection, RedirectionScopeReachesTheRealSystemFolder) {
  const bool sixtyFourBit = Is64BitSystem(ExpectedClass());
  const std::string drivers = SystemFolder() + "\\";
  const std::string inside = "drivers\\updredir_inside.tmp";
  const std::string outside = "drivers\\updredir_outside.tmp";
  bool known = true;
  // A probe call that only fills known. If this backend cannot look at the native system folders,
  // the test is skipped.
  SystemFileExistsNatively(inside, false, &known);
  if (!known) GTEST_SKIP() << "this backend cannot look at the real system folders";
  EnsureDriversFolder();
  {
    RedirectionScope scope;
    EXPECT_EQ(scope.Active(), sixtyFourBit);
    // Written with redirection off by the scope, so on a 64-bit system it lands in the real system
    // folder.
    ASSERT_TRUE(Put(drivers + inside));
  }
  ASSERT_TRUE(Put(drivers + outside)) << "redirection is on again after the scope";

  EXPECT_TRUE(SystemFileExistsNatively(inside, false, &known));
  // With the second argument false, the file written inside the scope is found; with true, it is
  // not. The file written outside the scope shows the opposite pattern on a 64-bit system and the
  // same pattern on a 32-bit one.
  EXPECT_FALSE(SystemFileExistsNatively(inside, true, &known));
  EXPECT_EQ(SystemFileExistsNatively(outside, false, &known), !sixtyFourBit);
  EXPECT_EQ(SystemFileExistsNatively(outside, true, &known), sixtyFourBit);
  EXPECT_TRUE(FileExists((drivers + outside).c_str()));
  // On a 64-bit system, the program's view is the redirected folder, where the file written inside
  // the scope does not appear.
  EXPECT_EQ(FileExists((drivers + inside).c_str()), !sixtyFourBit)
      << "the program's own view shows the Wow64 folder";

  EXPECT_TRUE(DeleteFileA((drivers + outside).c_str()));
  {
    RedirectionScope scope;
    // This file is deleted inside a scope because, on a 64-bit system, only a path with
    // redirection off reaches it.
    EXPECT_TRUE(DeleteFileA((drivers + inside).c_str()));
  }
  EXPECT_FALSE(SystemFileExistsNatively(inside, false, &known));
  EXPECT_FALSE(SystemFileExistsNatively(outside, true, &known));
}

TEST_F(PlatformDetection, DriverFileStateLooksInTheRealSystemFolder) {
  const PlatformClass platformClass = ExpectedClass();
  const bool sixtyFourBit = Is64BitSystem(platformClass);
  const std::string driver = SystemFolder() + "\\" + kDriverFileInSystemFolder;
  bool known = true;
  SystemFileExistsNatively(kDriverFileInSystemFolder, false, &known);
  if (!known) GTEST_SKIP() << "this backend cannot look at the real system folders";
  EnsureDriversFolder();
  // A driver file left by an earlier run would make the absent-state checks meaningless.
  ASSERT_FALSE(SystemFileExistsNatively(kDriverFileInSystemFolder, false, &known))
      << "a left-over driver file from an earlier run";

  const DriverFileState missing = GetDriverFileState(platformClass);
  // On a 32-bit system the state is always NotSixtyFourBit, whatever files exist.
  EXPECT_EQ(missing, sixtyFourBit ? DriverFileState::Absent : DriverFileState::NotSixtyFourBit);

  // Only in the program's (Wow64) view: still absent on a 64-bit system.
  ASSERT_TRUE(Put(driver));
  // Without this reset, the cached earlier state would be returned and the new file would not be
  // looked at.
  ResetDriverFileState();
  EXPECT_EQ(GetDriverFileState(platformClass),
            sixtyFourBit ? DriverFileState::Absent : DriverFileState::NotSixtyFourBit);
  EXPECT_TRUE(DeleteFileA(driver.c_str()));

  {
    RedirectionScope scope;
    // Redirection is off while this file is written, so it lands in the real system folder, which
    // is where GetDriverFileState looks.
    ASSERT_TRUE(Put(driver));
  }
  ResetDriverFileState();
  const DriverFileState present = GetDriverFileState(platformClass);
  EXPECT_EQ(present, sixtyFourBit ? DriverFileState::Present : DriverFileState::NotSixtyFourBit);
  {
    RedirectionScope scope;
    EXPECT_TRUE(DeleteFileA(driver.c_str()));
  }
  // The file has been deleted, but no reset followed, so the cached state from before the deletion
  // is returned.
  EXPECT_EQ(GetDriverFileState(platformClass), present) << "kept for the process";
}

// Scopes nest: the inner one leaves redirection off for the outer one's
// work, and only the outermost switches it on again.
TEST_F(PlatformDetection, NestedRedirectionScopesKeepItOffUntilTheOutermostEnds) {
  const bool sixtyFourBit = Is64BitSystem(ExpectedClass());
  const std::string drivers = SystemFolder() + "\\";
  const std::string afterInner = "drivers\\updredir_after_inner.tmp";
  const std::string afterOuter = "drivers\\updredir_after_outer.tmp";
  bool known = true;
  SystemFileExistsNatively(afterInner, false, &known);
  if (!known) GTEST_SKIP() << "this backend cannot look at the real system folders";
  EnsureDriversFolder();
  {
    RedirectionScope outer;
    EXPECT_EQ(outer.Active(), sixtyFourBit);
    {
      RedirectionScope inner;
      // The inner scope also reports Active on a 64-bit system, even though the outer scope had
      // already switched redirection off.
      EXPECT_EQ(inner.Active(), sixtyFourBit) << "off, by the outer scope";
    }
    // Written after the inner scope ended but while the outer scope is still open, so redirection
    // must still be off.
    ASSERT_TRUE(Put(drivers + afterInner));
  }
  ASSERT_TRUE(Put(drivers + afterOuter));
  EXPECT_TRUE(SystemFileExistsNatively(afterInner, false, &known)) << "written with redirection still off";
  // After the outer scope ends, redirection is on again. On a 64-bit system this file goes to the
  // Wow64 folder and is not found in the real one.
  EXPECT_EQ(SystemFileExistsNatively(afterOuter, false, &known), !sixtyFourBit)
      << "on again after the outer scope";
  {
    RedirectionScope scope;
    // This file sits in the real system folder on a 64-bit system, so deleting it needs
    // redirection off.
    EXPECT_TRUE(DeleteFileA((drivers + afterInner).c_str()));
  }
  EXPECT_TRUE(DeleteFileA((drivers + afterOuter).c_str()));
}

// The expansion library is loaded the first time a file is expanded, which
// may be inside a scope (a driver group's files): it must still be the
// program's own 32-bit library, not the 64-bit one of the real system folder.
TEST_F(PlatformDetection, ExpansionLibraryLoadedInsideAScopeStillExpands) {
  const std::vector<std::uint8_t> plain = {'d', 'r', 'i', 'v', 'e', 'r', ' ', 'd', 'r', 'i', 'v', 'e', 'r'};
  std::vector<std::uint8_t> packed;
  ASSERT_EQ(formats::szdd::Compress(plain, &packed), formats::szdd::CompressStatus::kOk);
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "in.sz_", packed));
  Track(dir + "out.sys");
  package::LzLibrary lz;
  {
    RedirectionScope outer;
    RedirectionScope inner;
    // The library must not be loaded yet, so the load happens while both scopes hold redirection
    // off.
    ASSERT_FALSE(lz.IsLoaded());
    EXPECT_TRUE(lz.ExpandFile((dir + "out.sys").c_str(), (dir + "in.sz_").c_str()));
    EXPECT_TRUE(lz.IsLoaded());
  }
  // The expansion must have produced the original bytes, which shows that the library loaded
  // inside the scopes could expand the file.
  EXPECT_EQ(ReadFileBytes(dir + "out.sys"), plain);
}

}  // namespace
