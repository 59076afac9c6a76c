// The checks before a run, on the sample machines with one or more things in
// the way: which outcome wins, what each check answers, which messages it
// shows, and the in-use probe's rules (skip list, exempt names, read-only
// files that nobody holds).
#include "system/applicability.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/update_engine.h"
#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sim/services.h"
#include "platform/ui.h"
#include "resources/resource.h"
#include "system/engine_services.h"
#include "install/product_location.h"
#include "tests/support/sim_fixture.h"
#include "tools/upkit/simulate.h"

namespace {

namespace fs = std::filesystem;
namespace sim = platform::sim;
using install::GroupVerdict;

constexpr const char* kInstall = "C:\\Program Files (x86)\\Nv\\Varirida\\";
constexpr const char* kKeyFile = "C:\\Program Files (x86)\\Nv\\Varirida\\ZIRAZI9.exe";
constexpr const char* kSharedFile = "C:\\Program Files (x86)\\Common Files\\Nv\\SharedLib\\YomiConv.dll";
constexpr const char* kReadOnlyHtm = "C:\\Program Files (x86)\\Nv\\Varirida\\Doc\\index.htm";

// One sample machine, loaded as a new process would meet it, with an engine
// that has loaded the package's list.
class LoadedMachine {
 public:
  explicit LoadedMachine(const char* name) {
    std::string error;
    machine_ = upkit::LoadSimulatedMachine(fs::path(UPD_SOURCE_DIR) / "samples" / "machines" / name,
                                           testsupport::UpdaterImage(), &scope_, &error);
    EXPECT_TRUE(machine_) << error;
    // Services hold their program files until the run sequence removes
    // them; these checks look at what else is in the way.
    while (machine_ && !machine_->services.All().empty())
      sim::RemoveService(*machine_, machine_->services.All().front().name);
  }
  ~LoadedMachine() {
    engine_.reset();
    for (std::uintptr_t h : holds_) machine_->files.Close(h);
  }
  sim::Machine& machine() { return *machine_; }
  // Another program opens path (reading, sharing reading) and keeps it open.
  void Hold(const std::string& path) {
    std::uintptr_t h = 0;
    ASSERT_EQ(machine_->files.Open(path, platform::kGenericRead, platform::kFileShareRead,
                                   platform::kOpenExisting, platform::kAttrNormal,
                                   machine_->clock.NowFileTime(), /*external=*/true, &h),
              platform::err::kSuccess)
        << path;
    holds_.push_back(h);
  }
  install::UpdateEngine& engine() {
    if (!engine_) {
      engine_ = std::make_unique<install::UpdateEngine>(sys::ProductEngineServices());
      engine_->messageCaption.AssignCut(package::ProgramString(IDS_TITLE));
      sim::ForeignWindow owner;
      owner.className = "VariridaTestDialog";
      engine_->ownerWindow = machine_->windows.OpenForeign(*machine_, owner);
      EXPECT_GT(engine_->LoadUpdateList(), 0);
      machine_->windows.messageBoxes.clear();
    }
    return *engine_;
  }
  // The string numbers of the message boxes shown since the engine loaded.
  std::vector<unsigned> Messages() const {
    std::vector<unsigned> ids;
    for (const auto& box : machine_->windows.messageBoxes) ids.push_back(box.stringId.value_or(0));
    return ids;
  }

 private:
  std::unique_ptr<sim::ScopedMachine> scope_;
  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<install::UpdateEngine> engine_;
  std::vector<std::uintptr_t> holds_;
};

// What a case does to its machine before the checks.
struct Change {
  bool removeProduct = false;    // neither the App Paths key nor the uninstall key
  bool keysReadOnly = false;     // HKLM\SOFTWARE may be read, not changed
  bool keyFileOneByteLonger = false;  // the release's version, another size
  bool keyFileMissing = false;
  std::optional<std::string> held;      // a file another program holds
  std::optional<std::string> readOnly;  // a file made read-only, held by nobody
  std::optional<int> answer102;
};

void Apply(LoadedMachine& lm, const Change& c) {
  sim::Machine& m = lm.machine();
  if (c.removeProduct) {
    std::string appPaths, uninstall;
    ASSERT_TRUE(package::LoadKeyPath(install::kAppPathsKeyString, &appPaths));
    ASSERT_TRUE(package::LoadKeyPath(install::kUninstallKeyString, &uninstall));
    ASSERT_EQ(platform::RegDeleteKeyA(platform::kHkeyLocalMachine, appPaths.c_str()), platform::err::kSuccess);
    ASSERT_EQ(platform::RegDeleteKeyA(platform::kHkeyLocalMachine, uninstall.c_str()), platform::err::kSuccess);
  }
  if (c.keysReadOnly) m.registryPermissions.DenyWrite(sim::RootKey::kLocalMachine, "SOFTWARE");
  if (c.keyFileOneByteLonger) {
    sim::FsNode* node = m.files.Find(kKeyFile);
    ASSERT_TRUE(node);
    auto longer = std::make_shared<std::vector<std::uint8_t>>(*node->data);
    longer->push_back(0);
    node->data = longer;
  }
  if (c.keyFileMissing) ASSERT_TRUE(platform::DeleteFileA(kKeyFile));
  if (c.readOnly) ASSERT_TRUE(platform::SetFileAttributesA(c.readOnly->c_str(), platform::kAttrReadOnly));
  if (c.held) lm.Hold(*c.held);
  if (c.answer102) m.windows.answersById[IDS_ASK_REINSTALL] = {*c.answer102};
}

struct Expected {
  bool ok;
  std::vector<unsigned> messages;
};

struct Case {
  const char* name;
  const char* machine;
  Change change;
  int precheck;
  Expected withoutLocks;
  Expected withLocks;
};

TEST(ApplicabilityOrder, TheFirstObstacleMetDecidesEachCheck) {
  const std::string key = kKeyFile, shared = kSharedFile;
  const int no = platform::kIdNo, yes = platform::kIdYes;
  const Case cases[] = {
      {"ready", "installed-10.29", {}, 0, {true, {}}, {true, {}}},
      {"a read-only file nobody holds is not in use", "installed-10.29",
       {.readOnly = key}, 0, {true, {}}, {true, {}}},
      {"the key file held", "installed-10.29", {.held = key}, -3, {true, {}}, {false, {106}}},
      {"a later group's file held", "installed-10.29", {.held = shared}, -3, {true, {}}, {false, {106}}},
      {"not installed hides everything", "installed-10.29",
       {.removeProduct = true, .keysReadOnly = true, .held = key}, -1, {false, {105}}, {false, {105}}},
      {"not writable hides a newer release and a held file", "installed-10.33",
       {.keysReadOnly = true, .held = shared}, -2, {false, {108}}, {false, {108}}},
      {"not writable", "installed-10.29", {.keysReadOnly = true}, -2, {false, {108}}, {false, {108}}},
      // The precheck skips the probe of a key group that does not apply.
      {"newer release, key file held", "installed-10.33", {.held = key}, 0, {false, {104}}, {false, {104}}},
      {"newer release hides a later group's held file", "installed-10.33", {.held = shared}, -3,
       {false, {104}}, {false, {104}}},
      {"key file of another size: refused without a message", "installed-10.29",
       {.keyFileOneByteLonger = true, .held = key}, 0, {false, {}}, {false, {}}},
      {"key file missing", "installed-10.29", {.keyFileMissing = true}, 0, {false, {105}}, {false, {105}}},
      // Silently the same release is to be installed, so it is probed.
      {"same release declined", "installed-10.32", {.held = key, .answer102 = no}, -3,
       {false, {102}}, {false, {102}}},
      {"same release confirmed, then the held file", "installed-10.32", {.held = key, .answer102 = yes},
       -3, {true, {102}}, {false, {102, 106}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      LoadedMachine lm(c.machine);
      lm.engine();
      Apply(lm, c.change);
      EXPECT_EQ(sys::PrecheckInstall(lm.engine()), c.precheck);
      EXPECT_EQ(lm.Messages(), std::vector<unsigned>{}) << "the precheck is silent";
    }
    for (bool checkLocks : {false, true}) {
      SCOPED_TRACE(checkLocks ? "with lock tests" : "without lock tests");
      const Expected& want = checkLocks ? c.withLocks : c.withoutLocks;
      LoadedMachine lm(c.machine);
      lm.engine();
      Apply(lm, c.change);
      EXPECT_EQ(sys::CheckApplicability(lm.engine(), checkLocks), want.ok);
      EXPECT_EQ(lm.Messages(), want.messages);
      for (const auto& box : lm.machine().windows.messageBoxes) {
        EXPECT_EQ(box.caption, package::ProgramString(IDS_TITLE));
        EXPECT_TRUE(box.hasOwner);
        if (box.stringId != 102u) EXPECT_EQ(box.style, platform::mb::kOk | platform::mb::kIconInformation);
      }
    }
  }
}

TEST(ApplicabilityOrder, LastVerdictAndProgressCountTellTheRunSequenceWhatHappened) {
  {
    LoadedMachine lm("installed-10.32");
    install::UpdateEngine& engine = lm.engine();
    Apply(lm, {.answer102 = platform::kIdNo});
    engine.progressCount = 77;
    EXPECT_FALSE(sys::CheckApplicability(engine, true));
    EXPECT_EQ(engine.lastVerdict, static_cast<std::int32_t>(GroupVerdict::UserDeclined));
    EXPECT_EQ(engine.progressCount, 0);
    // Each check may ask the same question once again.
    lm.machine().windows.answersById[IDS_ASK_REINSTALL] = {platform::kIdYes};
    EXPECT_TRUE(sys::CheckApplicability(engine, false));
    EXPECT_EQ(lm.Messages(), (std::vector<unsigned>{102, 102}));
    EXPECT_EQ(engine.sameVersionConfirmed, 1);
  }
  {
    LoadedMachine lm("installed-10.29");
    install::UpdateEngine& engine = lm.engine();
    ASSERT_TRUE(sys::CheckApplicability(engine, true));
    EXPECT_EQ(engine.lastVerdict, static_cast<std::int32_t>(GroupVerdict::Install));
    // Every file of every group that passed is counted, the Lantern group's
    // files (none in this list) excepted.
    int files = 0;
    for (const auto& g : engine.groups) files += g.fileCount;
    EXPECT_EQ(engine.progressCount, files);
  }
}

TEST(ApplicabilityProbe, SkipListAndExemptNamesFollowTheirOwnRules) {
  struct Case {
    const char* path;
    bool skipped;
    bool exempt;         // from the precheck's probe
    bool replaceExempt;  // from the full check's lock test
  };
  const Case cases[] = {
      {"C:\\P\\Doc\\index.htm", true, false, false},
      {"C:\\P\\Doc\\INDEX.HTM", false, false, false},  // endings count letter case
      {"C:\\P\\Doc\\a.Htm", false, false, false},
      {"C:\\P\\pic.jpg", true, false, false},
      {"C:\\P\\NvStartUp.bmp", true, false, false},
      {"C:\\P\\MyNvStartUp.bmp", true, false, false},  // an ending, not a name
      {"C:\\P\\NvVDRun.exe", true, false, true},
      {"C:\\P\\nvvdrun.exe", false, false, true},
      {"C:\\P\\VdxDrv.dll", true, false, true},
      {"C:\\P\\QLXEnc.dll", false, true, true},
      {"C:\\P\\qlxENC.DLL", false, true, true},  // names do not count letter case
      {"C:\\P\\xQLXEnc.dll", false, false, false},
      {"C:\\P\\tncodec.dll", false, true, true},
      {"C:\\P\\DSETUP.dll", false, true, true},
      {".htm", true, false, false},
      {"htm", false, false, false},  // shorter than the entry
      // The ending's first letter would be the second byte of a double-byte
      // character (83 4E): the name is no "NvStartUp.bmp".
      {"C:\\P\\\x83\x4EvStartUp.bmp", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys::IsOnInUseSkipList(c.path), c.skipped) << c.path;
    EXPECT_EQ(sys::IsLockExempt(c.path, false), c.exempt) << c.path;
    EXPECT_EQ(sys::IsLockExempt(c.path, true), c.replaceExempt) << c.path;
  }
}

TEST(ApplicabilityProbe, AttributesAreResetWhereTheChecksSayAndOnlyThere) {
  LoadedMachine lm("installed-10.29");
  install::UpdateEngine& engine = lm.engine();
  ASSERT_EQ(platform::GetFileAttributesA(kReadOnlyHtm) & platform::kAttrReadOnly, platform::kAttrReadOnly);
  ASSERT_TRUE(platform::SetFileAttributesA(kKeyFile, platform::kAttrReadOnly | platform::kAttrArchive));
  // The precheck makes the skip-listed page archive-only and leaves the
  // read-only key file as it is, not in use.
  EXPECT_EQ(sys::PrecheckInstall(engine), 0);
  EXPECT_EQ(platform::GetFileAttributesA(kReadOnlyHtm), platform::kAttrArchive);
  EXPECT_EQ(platform::GetFileAttributesA(kKeyFile), platform::kAttrReadOnly | platform::kAttrArchive);
  // Without lock tests nothing changes; with them every tested file is reset.
  EXPECT_TRUE(sys::CheckApplicability(engine, false));
  EXPECT_EQ(platform::GetFileAttributesA(kKeyFile), platform::kAttrReadOnly | platform::kAttrArchive);
  EXPECT_TRUE(sys::CheckApplicability(engine, true));
  EXPECT_EQ(platform::GetFileAttributesA(kKeyFile), platform::kAttrNormal);
  EXPECT_EQ(platform::GetFileAttributesA(kReadOnlyHtm), platform::kAttrNormal);
}

TEST(ApplicabilityProbe, ExemptAndOutOfRangeEntriesAreNeverInUse) {
  LoadedMachine lm("installed-10.29");
  install::UpdateEngine& engine = lm.engine();
  const std::string qlxEnc = "C:\\Program Files (x86)\\Common Files\\Nv\\SharedLib\\QLXEnc.dll";
  lm.Hold(qlxEnc);
  EXPECT_EQ(sys::PrecheckInstall(engine), 0) << "an exempt name is never probed";
  EXPECT_TRUE(sys::CheckApplicability(engine, true)) << "nor lock-tested";
  EXPECT_FALSE(sys::ProbeFileInUse(engine, 0, 9999, false));
  EXPECT_FALSE(sys::ProbeFileInUse(engine, 99, 0, false));
  EXPECT_FALSE(sys::GroupHasFileInUse(engine, -1));
  EXPECT_FALSE(sys::CheckGroupReady(engine, engine.groupCount, true));
  EXPECT_TRUE(sys::CheckFileReplaceable(engine, 0, 9999, true));
}

TEST(ApplicabilityProbe, TheLanternGroupIsNeitherProbedNorLockTested) {
  LoadedMachine lm("installed-10.29");
  install::UpdateEngine& engine = lm.engine();
  engine.groups[7].name = "lantern";  // the shared libraries, renamed (case does not count)
  lm.Hold(kSharedFile);
  EXPECT_EQ(sys::PrecheckInstall(engine), 0);
  EXPECT_TRUE(sys::CheckApplicability(engine, true));
  EXPECT_TRUE(lm.Messages().empty());
  int counted = 0;
  for (std::size_t g = 0; g < engine.groups.size(); ++g)
    if (g != 7) counted += engine.groups[g].fileCount;
  EXPECT_EQ(engine.progressCount, counted) << "its files are not counted either";
  engine.groups[7].name = "SharedLib2";
  EXPECT_EQ(sys::PrecheckInstall(engine), -3);
}

TEST(ApplicabilityProbe, EmptyListAndEmptyGroups) {
  LoadedMachine lm("installed-10.29");
  install::UpdateEngine& engine = lm.engine();
  // A group without files: the precheck finds nothing in use in it, the
  // full check refuses without a message.
  engine.groups[7].fileCount = 0;
  EXPECT_EQ(sys::PrecheckInstall(engine), 0);
  EXPECT_FALSE(sys::CheckApplicability(engine, false));
  EXPECT_TRUE(lm.Messages().empty());
  engine.ClearList();
  EXPECT_EQ(sys::PrecheckInstall(engine), 0);
  EXPECT_FALSE(sys::CheckApplicability(engine, false));
  EXPECT_TRUE(lm.Messages().empty());
}

}  // namespace
