// The suite's libraries on the simulated machine: how often they are loaded,
// that they are released, and what happens with answers that do not fit.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "install/companion_library.h"
#include "platform/sim/suite_libraries.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace install;
namespace sim = platform::sim;

// A control-library export that fills the caller's whole 260-byte buffer and
// writes no terminator.
int UPD_CDECL FillWholeBuffer(char* buffer) {
  // Fills exactly kPathWidth bytes with 'A' and leaves no room for a terminator, so the reader has
  // to bound its own copy.
  std::memset(buffer, 'A', kPathWidth);
  return 1;
}

// Each test gets a fresh machine with the control library installed in folder_, and suite folders
// are reset before and after the test so no cached result carries over.
class CompanionSim : public testsupport::SimMachineTest {
 protected:
  void SetUp() override {
    SimMachineTest::SetUp();
    ResetSuiteFolders();
    sim::InstallControlLibrary(machine, library_);
  }
  void TearDown() override { ResetSuiteFolders(); }

  sim::SimLibrary& Library(const std::string& path) {
    // Looks up the simulated library by the file system's key for path; callers pass only paths
    // they installed.
    return *machine.libraries.Find(sim::FileSystem::KeyOf(path));
  }
  InstallFolderLookup Folder(const std::string& folder) const {
    // The lookup returns whatever Assign returns when it copies folder into out.
    return [folder](PathText* out) { return out->Assign(folder); };
  }

  // The trailing backslash lets a library name be appended directly; library_ is declared after
  // folder_, so it is built from it.
  const std::string folder_ = "C:\\Program Files\\Varirida\\";
  const std::string library_ = folder_ + kControlLibraryName;
};

TEST_F(CompanionSim, LibraryIsLoadedOnlyWhileFoldersAreResolved) {
  // Folder 17 is set next to the common path; the test expects one load to answer both and the
  // library to be released afterwards (loadCount 0).
  machine.suite.control.commonPath = "D:\\Common";
  machine.suite.control.folders[17] = "D:\\Shared";
  CompanionLibrary library;
  ResolveSuiteFolders(library, Folder(folder_));
  EXPECT_EQ(Library(library_).totalLoads, 1);
  EXPECT_EQ(Library(library_).loadCount, 0);
  EXPECT_EQ(machine.suite.control.getCommonPathCalls, 1);
  EXPECT_EQ(machine.suite.control.getFolderCalls, 1);
  // Both folders are already cached, so this call loads nothing.
  ResolveSuiteFolders(library, Folder(folder_));
  EXPECT_EQ(Library(library_).totalLoads, 1) << "both folders known: not loaded again";
}

TEST_F(CompanionSim, InstallFolderComesFromTheProductRegistration) {
  // The Path value is REG_SZ data with its terminating NUL included.
  machine.registry
      .CreateKey(sim::RootKey::kLocalMachine,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ZIRAZI9.EXE")
      ->SetValue("Path", sim::kRegSz, std::string("C:\\Program Files\\Varirida") + '\0');
  // A one-byte resource library placed in the install folder; the test expects resolving the
  // folders to delete it.
  machine.files.PutFile(folder_ + kControlResourceLibraryName, {1}, machine.clock.NowFileTime());
  machine.suite.control.commonPath = "D:\\Common";
  CompanionLibrary library;
  ResolveSuiteFolders(library);
  // The common path comes back with a backslash appended.
  EXPECT_EQ(ProcessSuiteFolders().commonFolder.str(), "D:\\Common\\");
  EXPECT_EQ(machine.files.Find(folder_ + kControlResourceLibraryName), nullptr);
}

TEST_F(CompanionSim, RejectedLibraryIsReleased) {
  const std::string rejected = folder_ + "rejected.dll";
  // This export set lacks the init export, so Load refuses the library but must still release it.
  sim::InstallControlLibrary(machine, rejected, sim::ControlExports::WithoutInit);
  CompanionLibrary library;
  EXPECT_EQ(library.Load(rejected.c_str()), nullptr);
  EXPECT_EQ(Library(rejected).totalLoads, 1);
  EXPECT_EQ(Library(rejected).loadCount, 0);
}

TEST_F(CompanionSim, CurrentDirectoryThatCannotBeRememberedIsNotSwitched) {
  // 3 + 200 + 1 + 100 = 304 bytes, more than a 260-byte buffer can hold, so the current directory
  // cannot be saved.
  const std::string deep = "C:\\" + std::string(200, 'd') + "\\" + std::string(100, 'e');
  ASSERT_TRUE(machine.files.MakeFolders(deep, machine.clock.NowFileTime()));
  ASSERT_EQ(machine.files.SetCurrentDirectory(deep), 0u);
  CompanionLibrary library;
  EXPECT_TRUE(library.Load(library_.c_str()));
  // attachDirectory records the current directory at the moment the library is attached.
  EXPECT_EQ(machine.suite.control.attachDirectory, deep) << "not switched: it could not come back";
  EXPECT_EQ(machine.files.CurrentDirectory(), deep);
}

TEST_F(CompanionSim, InstallFolderTooLongForThePathLoadsNothing) {
  // The folder fits 260 bytes, the library's path does not.
  const std::string longFolder = "C:\\" + std::string(250, 'x') + "\\";
  sim::InstallControlLibrary(machine, longFolder + kControlLibraryName);
  machine.suite.control.commonPath = "D:\\Common";
  CompanionLibrary library;
  EXPECT_EQ(LoadCompanionLibrary(library, Folder(longFolder)), nullptr);
  ResolveSuiteFolders(library, Folder(longFolder));
  // The common path was set, but the library never loaded, so no folder is known.
  EXPECT_TRUE(ProcessSuiteFolders().commonFolder.empty());
  EXPECT_EQ(Library(longFolder + kControlLibraryName).totalLoads, 0);
}

TEST_F(CompanionSim, FolderTextsAreKeptOnlyWhenTheyFit) {
  struct Case {
    std::string shared;
    std::string expected;
  };
  const std::string fits = "D:\\" + std::string(267, 's');  // 270 bytes + "\" = 271
  const std::string fitsWithSeparator = "D:\\" + std::string(267, 's') + "\\";
  // 271 bytes with no separator; adding one would make 272, one more than the 271 that fits above.
  const std::string oneTooMany = "D:\\" + std::string(268, 's');
  const std::string farTooLong = "D:\\" + std::string(5000, 's');
  // Text that fits is kept and gets a separator if it lacks one; longer text is dropped to empty
  // instead of being cut.
  const Case cases[] = {
      {fits, fits + "\\"},
      {fitsWithSeparator, fitsWithSeparator},
      {oneTooMany, ""},
      {farTooLong, ""},
  };
  for (const Case& c : cases) {
    ResetSuiteFolders();
    machine.suite.control.commonPath = "D:\\" + std::string(256, 'c');  // 259: the most
    machine.suite.control.folders[17] = c.shared;
    CompanionLibrary library;
    ResolveSuiteFolders(library, Folder(folder_));
    const SuiteFolders& f = ProcessSuiteFolders();
    EXPECT_EQ(f.sharedLibFolder.str(), c.expected) << c.shared.size() << " bytes";
    // 259 bytes plus the appended backslash makes 260.
    EXPECT_EQ(f.commonFolder.size(), 260u);
    EXPECT_EQ(f.commonGenerationFolder.str(), f.commonFolder.str() + "\\TARN9\\");
  }
}

TEST_F(CompanionSim, CommonPathFillingTheWholeBufferIsCutNotOverrun) {
  // Replaces the export in the simulated library, so the next Load resolves the stub.
  Library(library_).exports["TNCtrl_GetCommonPath"] = reinterpret_cast<platform::FarProc>(&FillWholeBuffer);
  CompanionLibrary library;
  ASSERT_TRUE(library.Load(library_.c_str()));
  PathText common;
  EXPECT_EQ(library.GetCommonPath(&common), 1);
  // The 260-byte fill is cut to 259 bytes, leaving room for the terminator.
  EXPECT_EQ(common.str(), std::string(259, 'A'));
}

TEST_F(CompanionSim, FilterCountsTellTheEditionAndEveryLibraryIsReleased) {
  struct Case {
    int count;
    int edition;
  };
  // By these cases, counts 0 to 2 give edition 0, 3 gives 2, and 4 or more, like any negative
  // count, give 1.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 1}, {7, 1}, {-1, 1}, {INT_MIN, 1}};
  int n = 0;
  for (const Case& c : cases) {
    // A separate path for each case gives each library its own counters.
    const std::string path = "C:\\Filters\\f" + std::to_string(n++) + ".ax";
    sim::FilterLibraryState state;
    state.filterCount = c.count;
    const sim::FilterLibraryState* filter = sim::InstallFilterLibrary(machine, path, state);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(DetectFilterEdition(path.c_str()), c.edition) << c.count << " filters";
    // Exactly one release for every count, including the ones that map to edition 0.
    EXPECT_EQ(filter->freeCalls, 1) << c.count;
    EXPECT_EQ(Library(path).loadCount, 0) << c.count;
  }
}

TEST_F(CompanionSim, FailedFilterLoadAsksNothingMore) {
  sim::FilterLibraryState state;
  state.loadSucceeds = false;
  const sim::FilterLibraryState* filter = sim::InstallFilterLibrary(machine, "C:\\f.ax", state);
  // When the load fails, the edition is 0 and no further export is called or freed.
  EXPECT_EQ(DetectFilterEdition("C:\\f.ax"), 0);
  EXPECT_EQ(filter->loadCalls, 1);
  EXPECT_EQ(filter->getNumCalls, 0);
  EXPECT_EQ(filter->freeCalls, 0);
  EXPECT_EQ(Library("C:\\f.ax").loadCount, 0);
  const sim::FilterLibraryState* partial = sim::InstallFilterLibrary(
      machine, "C:\\g.ax", {}, sim::FilterExports::WithoutFiltersGetNum);
  EXPECT_EQ(DetectFilterEdition("C:\\g.ax"), 0);
  EXPECT_EQ(partial->loadCalls, 0) << "a missing export is found before anything is called";
  EXPECT_EQ(Library("C:\\g.ax").loadCount, 0);
}

}  // namespace
