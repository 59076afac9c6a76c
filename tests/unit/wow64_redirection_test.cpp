// The simulated 64-bit machine: the redirected view of the system folder,
// the Wow64 functions, the loader that needs both, and the driver-file state.
#include <gtest/gtest.h>

#include <string>

#include "install/companion_library.h"
#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/wow64_api.h"
#include "package/lz_library.h"
#include "formats/szdd_encoder.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/sim/os_state.h"
#include "platform/sim/suite_libraries.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace install;
namespace sim = platform::sim;

// Each test starts and ends with the driver-file state reset, because GetDriverFileState keeps its
// answer for the process and would otherwise carry one test's result into the next.
class Wow64Sim : public testsupport::SimMachineTest {
 protected:
  void SetUp() override {
    SimMachineTest::SetUp();
    ResetDriverFileState();
  }
  void TearDown() override { ResetDriverFileState(); }

  // Resolves a path through the machine's current view of the file system; an unresolvable path
  // yields "?", so it fails the comparison rather than matching an empty expectation.
  std::string Resolved(const std::string& path) { return machine.files.Resolve(path).value_or("?"); }
  // Finds the simulated library stored under the key of the resolved path, or null; some tests
  // dereference the result directly, so they rely on that library having been installed.
  sim::SimLibrary* LibraryAt(const std::string& path) {
    return machine.libraries.Find(sim::FileSystem::KeyOf(Resolved(path)));
  }
};

TEST_F(Wow64Sim, SystemFolderIsRedirectedOutsideTheExemptFolders) {
  sim::MakeSixtyFourBit(machine);
  struct Case {
    const char* path;
    const char* resolved;
  };
  // Matching is case-insensitive, ".." is folded before the check, and an exempt folder must be a
  // whole path component: drivers\etc stays in system32 while drivers\etcetera moves, and
  // system32x or SysWOW64 itself are left untouched.
  const Case cases[] = {
      {"C:\\Windows\\system32", "C:\\Windows\\SysWOW64"},
      {"c:\\WINDOWS\\SYSTEM32\\drivers\\a.sys", "C:\\Windows\\SysWOW64\\drivers\\a.sys"},
      {"C:\\Windows\\system32\\..\\system32\\x.dll", "C:\\Windows\\SysWOW64\\x.dll"},
      {"C:\\Windows\\system32\\drivers\\etc\\hosts", "C:\\Windows\\system32\\drivers\\etc\\hosts"},
      {"C:\\Windows\\system32\\catroot\\x", "C:\\Windows\\system32\\catroot\\x"},
      {"C:\\Windows\\system32\\CatRoot2", "C:\\Windows\\system32\\CatRoot2"},
      {"C:\\Windows\\system32\\LogFiles\\x", "C:\\Windows\\system32\\LogFiles\\x"},
      {"C:\\Windows\\system32\\spool\\x", "C:\\Windows\\system32\\spool\\x"},
      {"C:\\Windows\\system32\\driverstore\\x", "C:\\Windows\\system32\\driverstore\\x"},
      {"C:\\Windows\\system32\\drivers\\etcetera", "C:\\Windows\\SysWOW64\\drivers\\etcetera"},
      {"C:\\Windows\\system32x\\a", "C:\\Windows\\system32x\\a"},
      {"C:\\Windows\\SysWOW64\\a", "C:\\Windows\\SysWOW64\\a"},
      {"C:\\Windows\\a", "C:\\Windows\\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.path), c.resolved) << c.path;
  // Relative paths are first made absolute against the current directory and then redirected.
  ASSERT_EQ(machine.files.SetCurrentDirectory("C:\\Windows"), 0u);
  EXPECT_EQ(Resolved("system32\\a.dll"), "C:\\Windows\\SysWOW64\\a.dll") << "relative paths too";
  {
    // Inside this block paths reach the real system32 unchanged, subfolders included.
    sim::ScopedNativeView native(machine.files);
    EXPECT_EQ(Resolved("C:\\Windows\\system32"), "C:\\Windows\\system32");
    EXPECT_EQ(Resolved("C:\\Windows\\system32\\drivers\\a.sys"), "C:\\Windows\\system32\\drivers\\a.sys");
  }
  EXPECT_TRUE(machine.files.RedirectionActive()) << "the native view ends with its scope";
}

TEST_F(Wow64Sim, DriverStoreIsRedirectedBeforeWindows7) {
  // On this older system state DriverStore is not among the exempt folders, so it is redirected
  // like any other subfolder.
  sim::SetOs(machine, *sim::OsStateNamed("vista"));
  sim::MakeSixtyFourBit(machine);
  EXPECT_EQ(Resolved("C:\\Windows\\system32\\DriverStore\\x"), "C:\\Windows\\SysWOW64\\DriverStore\\x");
}

TEST_F(Wow64Sim, ThirtyTwoBitMachineHasNoRedirection) {
  EXPECT_FALSE(machine.files.HasWow64Redirection());
  EXPECT_EQ(Resolved("C:\\Windows\\system32\\drivers\\a.sys"), "C:\\Windows\\system32\\drivers\\a.sys");
  // A 32-bit machine has no SysWOW64 folder at all, and a RedirectionScope built there reports
  // itself inactive.
  EXPECT_EQ(machine.files.Find("C:\\Windows\\SysWOW64"), nullptr);
  RedirectionScope scope;
  EXPECT_FALSE(scope.Active());
  EXPECT_EQ(platform::GetLastError(), 1u) << "the switch is refused as on 32-bit Windows";
}

TEST_F(Wow64Sim, SystemLibrariesHaveThirtyTwoBitCopies) {
  sim::MakeSixtyFourBit(machine);
  EXPECT_NE(machine.files.Find("C:\\Windows\\SysWOW64\\drivers"), nullptr);
  for (const char* name : {"LZ32.DLL", "kernel32.dll"}) {
    platform::LibraryHandle library(platform::LoadLibraryA(name));
    EXPECT_TRUE(library.IsValid()) << name;
    // Loading by bare name on the 64-bit machine finds the copies in SysWOW64.
    EXPECT_NE(LibraryAt(std::string("C:\\Windows\\SysWOW64\\") + name), nullptr) << name;
  }
  // Placed after the machine became 64-bit, a library goes where the program looks.
  sim::InstallControlLibrary(machine, "C:\\Windows\\system32\\late.dll");
  platform::LibraryHandle late(platform::LoadLibraryA("late.dll"));
  EXPECT_TRUE(late.IsValid());
  // Under the native view the real system32 holds no late.dll, showing that the install through
  // the system32 path was redirected.
  sim::ScopedNativeView native(machine.files);
  EXPECT_EQ(machine.files.Find("C:\\Windows\\system32\\late.dll"), nullptr);
}

TEST_F(Wow64Sim, ScopeSwitchesRedirectionOffAndOnAgain) {
  sim::MakeSixtyFourBit(machine);
  {
    // While the scope lives, redirection is off; its end switches redirection back on and releases
    // the kernel32 load it held.
    RedirectionScope scope;
    EXPECT_TRUE(scope.Active());
    EXPECT_FALSE(machine.files.RedirectionActive());
  }
  EXPECT_TRUE(machine.files.RedirectionActive());
  sim::SimLibrary* kernel32 = LibraryAt("C:\\Windows\\SysWOW64\\kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(kernel32->loadCount, 0) << "the scope released kernel32";
}

TEST_F(Wow64Sim, HandleKeepsItsFileWhenRedirectionChanges) {
  sim::MakeSixtyFourBit(machine);
  const std::string path = "C:\\Windows\\system32\\drivers\\a.sys";
  const platform::FileTime stamp = platform::FileTime::FromValue(125000000000000000ull);
  platform::FileHandle file;
  {
    // The file is created while redirection is off, so the handle refers to the real
    // system32\drivers\a.sys.
    RedirectionScope scope;
    file = platform::CreateFileA(path.c_str(), platform::kGenericWrite, 0, platform::kCreateAlways,
                                 platform::kAttrNormal);
    ASSERT_TRUE(file.IsValid());
  }
  // Redirection is on again: the handle still stands for the real file.
  ASSERT_TRUE(platform::SetFileTime(file, &stamp, &stamp, &stamp));
  file.Reset();
  sim::ScopedNativeView native(machine.files);
  const sim::FsNode* node = machine.files.Find(path);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->lastWrite.Value(), stamp.Value());
  // No copy appeared in SysWOW64, so neither the create nor the time change went through the
  // redirected view.
  EXPECT_EQ(machine.files.Find("C:\\Windows\\SysWOW64\\drivers\\a.sys"), nullptr);
}

TEST_F(Wow64Sim, LoaderKeepsNothingWithoutBothFunctions) {
  // A library that lacks them, and kernel32 of a 32-bit XP (IsWow64Process only).
  sim::InstallControlLibrary(machine, "C:\\Suite\\RAVazodez.dll");
  Wow64Api api;
  EXPECT_EQ(api.Load("C:\\Suite\\RAVazodez.dll"), nullptr);
  EXPECT_EQ(LibraryAt("C:\\Suite\\RAVazodez.dll")->loadCount, 0) << "freed again";
  EXPECT_EQ(machine.suite.control.attachDirectory, "C:\\Suite") << "loaded in its folder";
  EXPECT_EQ(machine.files.CurrentDirectory(), "C:\\");
  sim::SetOs(machine, *sim::OsStateNamed("winxp"));
  // The XP kernel32 exports only IsWow64Process, so Load keeps nothing, and SetFsRedirection then
  // fails because no function was kept.
  EXPECT_EQ(api.Load("kernel32.dll"), nullptr);
  EXPECT_EQ(LibraryAt("C:\\Windows\\system32\\kernel32.dll")->loadCount, 0);
  EXPECT_FALSE(api.SetFsRedirection(false));
}

TEST_F(Wow64Sim, DriverStateOfAThirtyTwoBitClassNeedsNoFileSystem) {
  machine.systemDirectory.clear();  // GetSystemDirectoryA would fail
  // A 32-bit platform class is answered without needing the system folder or loading kernel32, and
  // the answer is kept, so even the 64-bit class later gets NotSixtyFourBit.
  EXPECT_EQ(GetDriverFileState(PlatformClass::Nt6x86), DriverFileState::NotSixtyFourBit);
  EXPECT_EQ(LibraryAt("C:\\Windows\\system32\\kernel32.dll")->totalLoads, 0);
  EXPECT_EQ(GetDriverFileState(PlatformClass::Nt6x64), DriverFileState::NotSixtyFourBit)
      << "kept for the process";
}

TEST_F(Wow64Sim, DriverStateWithoutSystemFolderIsAskedAgain) {
  sim::MakeSixtyFourBit(machine);
  const std::string system = machine.systemDirectory;
  machine.systemDirectory.clear();
  // With no system folder the answer is Unknown, and Unknown is not kept: the next call looks
  // again and finds the driver.
  EXPECT_EQ(GetDriverFileState(PlatformClass::Nt6x64), DriverFileState::Unknown);
  machine.systemDirectory = system;
  {
    sim::ScopedNativeView native(machine.files);
    // The driver is placed under the native view, so it lies in the real system32\drivers.
    machine.files.PutFile(system + "\\drivers\\cdrnvdrv.sys", {1}, machine.clock.NowFileTime());
  }
  EXPECT_EQ(GetDriverFileState(PlatformClass::Nt6x64), DriverFileState::Present);
  EXPECT_EQ(GetDriverFileState(PlatformClass::Nt5x86), DriverFileState::Present) << "kept";
}

TEST_F(Wow64Sim, NestedScopesSwitchOnlyAtTheOutermost) {
  sim::MakeSixtyFourBit(machine);
  sim::SimLibrary* kernel32 = LibraryAt("C:\\Windows\\SysWOW64\\kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  {
    // Only the outermost scope switches redirection and loads kernel32; inner scopes report
    // themselves active but leave both alone, and the last scope to end restores redirection.
    RedirectionScope outer;
    EXPECT_TRUE(outer.Active());
    {
      RedirectionScope inner;
      EXPECT_TRUE(inner.Active());
      EXPECT_FALSE(machine.files.RedirectionActive());
      EXPECT_EQ(kernel32->loadCount, 1) << "the inner scope needs no kernel32 of its own";
      {
        // Ending an inner scope must not switch redirection back on while outer scopes still need
        // it off.
        RedirectionScope innermost;
      }
      EXPECT_FALSE(machine.files.RedirectionActive());
    }
    EXPECT_FALSE(machine.files.RedirectionActive()) << "still off for the outer scope's work";
  }
  EXPECT_TRUE(machine.files.RedirectionActive());
  EXPECT_EQ(kernel32->loadCount, 0);
  // Nesting on a 32-bit machine changes nothing either.
}

TEST_F(Wow64Sim, NestedScopesOnAThirtyTwoBitMachineAreInactive) {
  // On a 32-bit machine every nested scope is inactive as well.
  RedirectionScope outer;
  RedirectionScope inner;
  EXPECT_FALSE(outer.Active());
  EXPECT_FALSE(inner.Active());
}

// With redirection off the real system folder holds 64-bit libraries that the
// program cannot load; the expansion library and the filter library, loaded
// the first time they are needed, come from the program's own folder.
TEST_F(Wow64Sim, LibrariesLoadedInsideAScopeComeFromTheProgramsSystemFolder) {
  sim::MakeSixtyFourBit(machine);
  sim::FilterLibraryState filters;
  // A filter library with three filters is installed through the system32 path, which the 64-bit
  // machine maps to SysWOW64.
  filters.filterCount = 3;
  ASSERT_NE(sim::InstallFilterLibrary(machine, "C:\\Windows\\system32\\vfx.ax", filters), nullptr);
  // Three hundred 'q' bytes packed in SZDD form give ExpandFile something to expand.
  std::vector<std::uint8_t> packed;
  ASSERT_EQ(formats::szdd::Compress(std::vector<std::uint8_t>(300, 'q'), &packed),
            formats::szdd::CompressStatus::kOk);
  machine.files.PutFile("C:\\Work\\in.sz_", packed, machine.clock.NowFileTime());
  package::LzLibrary lz;
  {
    RedirectionScope scope;
    ASSERT_TRUE(scope.Active());
    // What a plain load inside the scope would find: the 64-bit LZ32.
    EXPECT_EQ(platform::LoadLibraryA("LZ32.DLL"), nullptr);
    // Inside the scope a plain load reaches the real system32 and finds the 64-bit library, which
    // the loader refuses with kBadExeFormat.
    EXPECT_EQ(platform::GetLastError(), platform::err::kBadExeFormat);
    // ExpandFile and DetectFilterEdition load their 32-bit libraries from SysWOW64 the first time
    // they run, while the expanded file is written to the real system32.
    EXPECT_TRUE(lz.ExpandFile("C:\\Windows\\system32\\drivers\\out.sys", "C:\\Work\\in.sz_"));
    EXPECT_EQ(DetectFilterEdition("C:\\Windows\\system32\\vfx.ax"), 2);
    EXPECT_FALSE(machine.files.RedirectionActive()) << "off again after each load";
  }
  // The lz object still holds its one load of the SysWOW64 LZ32 after the scope ends.
  EXPECT_EQ(LibraryAt("C:\\Windows\\SysWOW64\\LZ32.DLL")->loadCount, 1) << "the 32-bit one";
  sim::ScopedNativeView native(machine.files);
  const sim::FsNode* out = machine.files.Find("C:\\Windows\\system32\\drivers\\out.sys");
  ASSERT_NE(out, nullptr) << "the expanded file itself went to the real system folder";
  EXPECT_EQ(out->data->size(), 300u);
}

}  // namespace
