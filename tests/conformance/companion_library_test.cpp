// Loading and calling the suite's libraries, with stand-ins installed into a
// scratch folder that plays the install folder.
#include <string>

#include "install/companion_library.h"
#include "install/file_utils.h"
#include "install/library_folder.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using conformance::Fixture;
using conformance::PlatformTest;
using namespace install;
using namespace platform;

std::string CurrentDirectory() {
  char dir[kMaxPath] = {};
  // The buffer starts zeroed, so a failed call yields an empty string.
  GetCurrentDirectoryA(sizeof dir, dir);
  return dir;
}

// The folder as GetCurrentDirectoryA shows it: no trailing "\" except at a root.
std::string AsCurrentDirectory(std::string folder) {
  // size > 3 keeps a drive root such as "C:\" intact, while "C:\Scratch\" becomes "C:\Scratch".
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// true when a and b are the same path ignoring the case of ASCII letters.
bool FoldedEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only a to z are folded, so the bytes of double-byte characters compare as they are.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

class CompanionLibraryTest : public PlatformTest {
 protected:
  // The process-wide suite folders, the fixture record and the control answers are reset so that
  // no test sees state left by an earlier one.
  void SetUp() override {
    PlatformTest::SetUp();
    ResetSuiteFolders();
    conformance::ClearFixtureRecord();
    conformance::SetControlAnswers(nullptr, nullptr);
    installFolder_ = Scratch();
  }
  void TearDown() override {
    ResetSuiteFolders();
    conformance::SetControlAnswers(nullptr, nullptr);
    conformance::ClearFixtureRecord();
    PlatformTest::TearDown();
  }

  // Installs fixture as name in the install folder; returns its path.
  std::string Install(Fixture fixture, const std::string& name = kControlLibraryName) {
    const std::string path = installFolder_ + name;
    Track(path);
    EXPECT_TRUE(conformance::InstallFixture(fixture, path)) << name;
    return path;
  }

  InstallFolderLookup Lookup() const {
    // The folder is captured by value, so the lookup keeps answering the folder it had when Lookup
    // was called.
    return [folder = installFolder_](PathText* out) { return out->Assign(folder); };
  }

  std::string installFolder_;
};

TEST_F(CompanionLibraryTest, LoadsWithAllExportsOrOnlyIsEnableMissing) {
  struct Case {
    Fixture fixture;
    const char* what;
    bool accepted;
  };
  // Only TNCtrl_mp3_IsEnable may be missing; a missing TNCtrl_Init or a library of another kind
  // means the load is refused.
  const Case cases[] = {
      {Fixture::Control, "all twelve exports", true},
      {Fixture::ControlWithoutMp3IsEnable, "without TNCtrl_mp3_IsEnable", true},
      {Fixture::ControlWithoutInit, "without TNCtrl_Init", false},
      {Fixture::Filter4, "a library of another kind", false},
  };
  for (const Case& c : cases) {
    // Each case gets its own file name taken from the fixture's number, so every load reads a
    // fresh file.
    const std::string path = Install(c.fixture, std::string("lib") + std::to_string(static_cast<int>(c.fixture)) + ".dll");
    CompanionLibrary library;
    const bool loaded = library.Load(path.c_str()) != nullptr;
    EXPECT_EQ(loaded, c.accepted) << c.what;
    EXPECT_EQ(library.IsLoaded(), c.accepted) << c.what;
    for (std::size_t i = 0; i < kControlExports.size(); ++i) {
      // Every entry must be present in an accepted library, except the optional export in the
      // fixture that lacks it.
      const bool expected = c.accepted && !(i == kOptionalControlExport &&
                                            c.fixture == Fixture::ControlWithoutMp3IsEnable);
      EXPECT_EQ(library.Entry(i) != nullptr, expected) << c.what << ": " << kControlExports[i];
    }
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Entry(10), nullptr);
    // Windows cannot delete the file of a loaded module, so a successful delete shows that Unload
    // released it.
    EXPECT_TRUE(DeleteFileA(path.c_str())) << c.what << ": the library was released";
  }
}

TEST_F(CompanionLibraryTest, LoadRunsInTheLibraryFolderAndRestoresTheCurrentDirectory) {
  const std::string before = CurrentDirectory();
  const std::string good = Install(Fixture::Control);
  const std::string rejected = Install(Fixture::ControlWithoutInit, "rejected.dll");
  CompanionLibrary library;
  // The working directory must come back unchanged for an accepted library, a refused library and
  // a file that does not exist.
  for (const std::string& path : {good, rejected, installFolder_ + "none.dll"}) {
    conformance::ClearFixtureRecord();
    library.Load(path.c_str());
    EXPECT_EQ(CurrentDirectory(), before) << path;
  }
  library.Load(good.c_str());
  EXPECT_TRUE(library.IsLoaded());
  // The fixture records the working directory at attach time; it must equal the library's folder,
  // compared case-folded and without the trailing separator.
  EXPECT_TRUE(FoldedEquals(conformance::ReadFixtureRecord().attachDirectory,
                           AsCurrentDirectory(installFolder_)))
      << "attached in " << conformance::ReadFixtureRecord().attachDirectory;
  EXPECT_EQ(library.Load(nullptr), nullptr);
  // Load(nullptr) returns null after releasing the library that was loaded before it.
  EXPECT_FALSE(library.IsLoaded()) << "a new Load releases the old library first";
}

TEST_F(CompanionLibraryTest, LibraryFolderIsFoundCharacterByCharacter) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // The folder runs through the last "\" or "/", or through the drive colon when there is no
  // separator, so "C:a.dll" gives "C:" and a bare name gives "".
  const Case cases[] = {
      {"C:\\Prog\\a.dll", "C:\\Prog\\"},
      {"C:/Prog/a.dll", "C:/Prog/"},
      {"a.dll", ""},
      {"C:a.dll", "C:"},
      {"\\a.dll", "\\"},
      // "表" is 0x95 0x5C; its second byte is not a separator.
      {"C:\\\x95\x5C.dll", "C:\\"},
      {"C:\\\x95\x5C\\a.dll", "C:\\\x95\x5C\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryFolderOf(c.path), c.folder) << c.path;
}

TEST_F(CompanionLibraryTest, LibraryInADoubleByteFolderLoadsThere) {
  // The folder name ends in a trail byte of 0x5C, the code of "\", which must not be taken for a
  // separator when the library's folder is found.
  const std::string folder = installFolder_ + "\x95\x5C";  // "表"
  ASSERT_TRUE(CreateDirectoryA(folder.c_str()));
  const std::string path = folder + "\\" + kControlLibraryName;
  Track(path);
  ASSERT_TRUE(conformance::InstallFixture(Fixture::Control, path));
  const std::string before = CurrentDirectory();
  {
    CompanionLibrary library;
    EXPECT_TRUE(library.Load(path.c_str()));
    EXPECT_TRUE(FoldedEquals(conformance::ReadFixtureRecord().attachDirectory, folder))
        << "attached in " << conformance::ReadFixtureRecord().attachDirectory;
  }
  EXPECT_EQ(CurrentDirectory(), before);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

TEST_F(CompanionLibraryTest, CallsAnswerOnlyWhileLoaded) {
  CompanionLibrary library;
  PathText common;
  // Before any Load both calls answer 0 or null.
  EXPECT_EQ(library.GetCommonPath(&common), 0);
  EXPECT_EQ(library.GetFolder(17), nullptr);
  // The answers are set before loading and are what the fixture library returns.
  conformance::SetControlAnswers("D:\\Suite\\Common", "D:\\Suite\\Shared");
  ASSERT_TRUE(library.Load(Install(Fixture::Control).c_str()));
  EXPECT_NE(library.GetCommonPath(&common), 0);
  EXPECT_EQ(common.str(), "D:\\Suite\\Common");
  ASSERT_NE(library.GetFolder(17), nullptr);
  EXPECT_STREQ(library.GetFolder(17), "D:\\Suite\\Shared");
  EXPECT_EQ(library.GetFolder(16), nullptr);
  // A null output pointer makes GetCommonPath return 0 even while the library is loaded.
  EXPECT_EQ(library.GetCommonPath(nullptr), 0);
}

TEST_F(CompanionLibraryTest, ResolvesTheSuiteFoldersWithSeparators) {
  struct Case {
    const char* commonPath;  // null: the call fails
    const char* folder17;    // null: none
    const char* common;
    const char* generation;
    const char* shared;
  };
  // Common and shared gain a trailing separator when it is missing. The generation folder is
  // common plus "\TARN9\", so it has a doubled separator. A failing or empty common path leaves
  // both common and generation empty.
  const Case cases[] = {
      {"D:\\Common", "D:\\Shared", "D:\\Common\\", "D:\\Common\\\\TARN9\\", "D:\\Shared\\"},
      {"D:\\Common\\", "D:\\Shared\\", "D:\\Common\\", "D:\\Common\\\\TARN9\\", "D:\\Shared\\"},
      {nullptr, "D:\\Shared", "", "", "D:\\Shared\\"},
      {"D:\\Common", nullptr, "D:\\Common\\", "D:\\Common\\\\TARN9\\", ""},
      {"D:\\Common", "", "D:\\Common\\", "D:\\Common\\\\TARN9\\", ""},
      {"", "D:\\Shared", "", "", "D:\\Shared\\"},
      // "表" (0x95 0x5C) at the end: its second byte is no separator.
      {"D:\\\x95\x5C", "D:\\\x95\x5C", "D:\\\x95\x5C\\", "D:\\\x95\x5C\\\\TARN9\\",
       "D:\\\x95\x5C\\"},
  };
  Install(Fixture::Control);
  for (const Case& c : cases) {
    ResetSuiteFolders();
    conformance::SetControlAnswers(c.commonPath, c.folder17);
    CompanionLibrary library;
    ResolveSuiteFolders(library, Lookup());
    const SuiteFolders& folders = ProcessSuiteFolders();
    const std::string label = std::string(c.commonPath ? c.commonPath : "(fails)") + " / " +
                              (c.folder17 ? c.folder17 : "(none)");
    EXPECT_EQ(folders.commonFolder.str(), c.common) << label;
    EXPECT_EQ(folders.commonGenerationFolder.str(), c.generation) << label;
    EXPECT_EQ(folders.sharedLibFolder.str(), c.shared) << label;
    // ResolveSuiteFolders unloads the library again before returning.
    EXPECT_FALSE(library.IsLoaded()) << "loaded only while the folders are resolved";
    SuiteFolderText out("unchanged");
    // GetCommonFolder returns false and leaves its output unchanged while the common folder is
    // unknown.
    EXPECT_EQ(GetCommonFolder(&out), *c.common != '\0') << label;
    EXPECT_EQ(out.str(), *c.common ? c.common : "unchanged") << label;
  }
}

TEST_F(CompanionLibraryTest, KnownFoldersAreNotAskedAgain) {
  const std::string path = Install(Fixture::Control);
  conformance::SetControlAnswers("D:\\Common", nullptr);
  CompanionLibrary library;
  // Here only common is answered, so the shared folder stays empty.
  ResolveSuiteFolders(library, Lookup());
  EXPECT_TRUE(ProcessSuiteFolders().sharedLibFolder.empty());
  // The shared folder is still unknown: the next engine asks again.
  conformance::ClearFixtureRecord();
  conformance::SetControlAnswers("D:\\Other", "D:\\Shared");
  // The shared folder is still unknown, so the library is loaded again, and common is overwritten
  // with the new answer.
  ResolveSuiteFolders(library, Lookup());
  EXPECT_FALSE(conformance::ReadFixtureRecord().attachDirectory.empty()) << "loaded again";
  EXPECT_EQ(ProcessSuiteFolders().commonFolder.str(), "D:\\Other\\");
  EXPECT_EQ(ProcessSuiteFolders().sharedLibFolder.str(), "D:\\Shared\\");
  // Both known: the library is not loaded any more.
  conformance::ClearFixtureRecord();
  conformance::SetControlAnswers("D:\\Third", "D:\\Third");
  // Both folders are now known: nothing is loaded, and the earlier folders stay.
  ResolveSuiteFolders(library, Lookup());
  EXPECT_TRUE(conformance::ReadFixtureRecord().attachDirectory.empty()) << "not loaded";
  EXPECT_EQ(ProcessSuiteFolders().commonFolder.str(), "D:\\Other\\");
  EXPECT_TRUE(DeleteFileA(path.c_str())) << "released";
}

TEST_F(CompanionLibraryTest, ResourceLibraryIsDeletedWhetherTheLibraryLoadedOrNot) {
  struct Case {
    const char* what;
    bool installControl;
  };
  for (const Case& c : {Case{"library present", true}, Case{"library missing", false}}) {
    ResetSuiteFolders();
    const std::string control = installFolder_ + kControlLibraryName;
    if (c.installControl) Install(Fixture::Control);
    const std::string resource = installFolder_ + kControlResourceLibraryName;
    // A two-byte stub stands for the resource library; resolving must delete it whether or not the
    // control library is present.
    ASSERT_TRUE(WriteFileBytes(resource, {'M', 'Z'}));
    CompanionLibrary library;
    ResolveSuiteFolders(library, Lookup());
    EXPECT_FALSE(FileExists(resource.c_str())) << c.what;
    // SetUp cleared the control answers, so no common folder is learned even when the library
    // loads.
    EXPECT_TRUE(ProcessSuiteFolders().commonFolder.empty()) << c.what;
    if (c.installControl) {
      // The control library is deleted so that the next case starts without it.
      EXPECT_TRUE(DeleteFileA(control.c_str()));
    }
  }
}

TEST_F(CompanionLibraryTest, UnknownOrEmptyInstallFolderLoadsAndDeletesNothing) {
  const std::string resource = installFolder_ + kControlResourceLibraryName;
  ASSERT_TRUE(WriteFileBytes(resource, {'M', 'Z'}));
  Install(Fixture::Control);
  conformance::SetControlAnswers("D:\\Common", "D:\\Shared");
  const std::string before = CurrentDirectory();
  // An empty folder would make the names relative to the current directory.
  ASSERT_TRUE(SetCurrentDirectoryA(installFolder_.c_str()));
  // The lookup either fails, succeeds with empty text, or is an empty function.
  const InstallFolderLookup lookups[] = {
      [](PathText*) { return false; },
      [](PathText* out) { out->Clear(); return true; },
      InstallFolderLookup(),
  };
  for (const auto& lookup : lookups) {
    CompanionLibrary library;
    EXPECT_EQ(LoadCompanionLibrary(library, lookup), nullptr);
    ResolveSuiteFolders(library, lookup);
    EXPECT_TRUE(FileExists(resource.c_str()));
    EXPECT_TRUE(ProcessSuiteFolders().commonFolder.empty());
  }
  ASSERT_TRUE(SetCurrentDirectoryA(before.c_str()));
}

TEST_F(CompanionLibraryTest, FilterCountTellsTheEdition) {
  struct Case {
    Fixture fixture;
    const char* what;
    int edition;
    bool freed;  // FilterFree called
  };
  // Three filters mean edition 2, four mean 1, and any other count means 0. FilterFree is called
  // only when FiltersGetNum exists and FilterLoad succeeded.
  const Case cases[] = {
      {Fixture::Filter3, "3 filters: LEAN", 2, true},
      {Fixture::Filter4, "4 filters: full", 1, true},
      {Fixture::Filter2, "2 filters: unknown", 0, true},
      {Fixture::FilterWithoutGetNum, "no FiltersGetNum", 0, false},
      {Fixture::FilterLoadFails, "FilterLoad fails", 0, false},
  };
  char temp[kMaxPath] = {};
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  for (const Case& c : cases) {
    conformance::ClearFixtureRecord();
    const std::string path = Install(c.fixture, "filter" + std::to_string(static_cast<int>(c.fixture)) + ".ax");
    EXPECT_EQ(DetectFilterEdition(path.c_str()), c.edition) << c.what;
    const conformance::FixtureRecord record = conformance::ReadFixtureRecord();
    EXPECT_EQ(record.filterFreeCalls, c.freed ? 1 : 0) << c.what;
    if (c.fixture != Fixture::FilterWithoutGetNum) {
      // Except when FiltersGetNum is missing, the fixture must have received the fixed registry
      // key and the system's temporary folder.
      EXPECT_EQ(record.filterRegistryKey, "Software\\Q.L.X\\Nv'sTARN8") << c.what;
      EXPECT_EQ(record.filterTempFolder, temp) << c.what;
    }
    EXPECT_TRUE(DeleteFileA(path.c_str())) << c.what << ": the library was released";
  }
  // A null path or a missing file gives edition 0.
  EXPECT_EQ(DetectFilterEdition(nullptr), 0);
  EXPECT_EQ(DetectFilterEdition((installFolder_ + "none.ax").c_str()), 0);
}

}  // namespace
