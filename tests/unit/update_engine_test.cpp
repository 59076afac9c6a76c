// The update engine on the sample machine installed-10.29 (Windows 7 64-bit,
// the suite at 10.29) with the real updater's package: list loading, the
// install pass with its progress reports, and file replacement when a step
// fails or a file is held by another program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/name_fold.h"
#include "install/update_engine.h"
#include "formats/pe_image.h"
#include "formats/pe_writer.h"
#include "formats/szdd_encoder.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry_view.h"
#include "platform/sim/services.h"
#include "system/engine_services.h"
#include "system/filter_merit_table.h"
#include "system/registration.h"
#include "tests/support/sim_fixture.h"
#include "tools/upkit/simulate.h"

namespace {

namespace fs = std::filesystem;
namespace sim = platform::sim;
using install::GroupVerdict;
using install::UpdateEngine;

constexpr const char* kInstall = "C:\\Program Files (x86)\\Nv\\Varirida\\";
constexpr const char* kCommon = "C:\\Program Files (x86)\\Common Files\\Nv\\QLXCommon\\";

fs::path SampleMachine(const char* name) { return fs::path(UPD_SOURCE_DIR) / "samples" / "machines" / name; }

// What a file of the machine holds, as it really is (no redirection).
struct FileState {
  bool exists = false;
  std::vector<std::uint8_t> bytes;
  platform::Dword attributes = 0;
  platform::FileTime creation, access, write;
  friend bool operator==(const FileState&, const FileState&) = default;
};

class EngineOnSample : public ::testing::Test {
 protected:
  void SetUp() override { Load(testsupport::UpdaterImage()); }
  void TearDown() override { scope_.reset(); }

  void Load(const std::vector<std::uint8_t>& program) {
    scope_.reset();
    std::string error;
    machine_ = upkit::LoadSimulatedMachine(SampleMachine("installed-10.29"), program, &scope_, &error);
    ASSERT_TRUE(machine_) << error << " (run make: drive_c/ of the sample machines is made at build time)";
    // The passes run after the update run has had the suite's service
    // removed, which lets go of its program file.
    ASSERT_TRUE(sim::RemoveService(*machine_, "tnsvcg"));
  }

  std::unique_ptr<UpdateEngine> LoadedEngine() {
    auto engine = std::make_unique<UpdateEngine>(sys::ProductEngineServices());
    EXPECT_EQ(engine->LoadUpdateList(), 53);
    return engine;
  }

  FileState State(const std::string& path) {
    sim::ScopedNativeView native(machine_->files);
    FileState s;
    const sim::FsNode* node = machine_->files.Find(path);
    if (!node) return s;
    s.exists = true;
    s.bytes = *node->data;
    s.attributes = node->attributes;
    s.creation = node->creation;
    s.access = node->lastAccess;
    s.write = node->lastWrite;
    return s;
  }

  // The work files the engine leaves in a folder ("tmp*.tmp").
  std::vector<std::string> TempFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    const std::string key = sim::FileSystem::KeyOf(folder);
    for (const auto& [k, node] : machine_->files.Nodes()) {
      if (k.rfind(key, 0) != 0 || node.directory) continue;
      const std::string name = node.path.substr(node.path.rfind('\\') + 1);
      if (name.rfind("tmp", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") found.push_back(node.path);
    }
    return found;
  }

  std::uint64_t WaitedMs(std::size_t fromEvent) const {
    std::uint64_t total = 0;
    for (std::size_t i = fromEvent; i < machine_->transcript.size(); ++i)
      if (machine_->transcript[i].kind == sim::event::kWait) total += std::stoull(machine_->transcript[i].Get("ms"));
    return total;
  }

  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<sim::ScopedMachine> scope_;
};

TEST_F(EngineOnSample, ListLoadsForThisMachine) {
  auto engine = LoadedEngine();
  EXPECT_EQ(engine->groupCount, 10);
  EXPECT_EQ(engine->releaseCount, 29);
  EXPECT_EQ(engine->installFolder.str(), kInstall);
  EXPECT_EQ(engine->groups[0].files[0].targetPath, std::string(kInstall) + "ZIRAZI9.exe");
  EXPECT_EQ(engine->groups[1].files[0].targetPath, std::string(kCommon) + "tnsvcgen.exe");
  EXPECT_EQ(engine->groups[4].files[0].targetPath, "C:\\Windows\\system32\\drivers\\cdrnvdrv.sys");
  EXPECT_EQ(engine->groups[4].redirectionOff, 1);
  EXPECT_EQ(engine->groups[6].files[0].targetPath.rfind(std::string(kInstall) + "Doc\\", 0), 0u);
  EXPECT_EQ(engine->groups[8].files[0].targetPath, std::string(kCommon) + "\\TARN9\\DiscPreset.ini");
  // No list file is left in the temporary folder.
  EXPECT_TRUE(TempFilesIn(machine_->tempPath).empty());
  // A second load gives the same list, not a doubled one.
  const std::string first = engine->groups[7].files[3].targetPath;
  EXPECT_EQ(engine->LoadUpdateList(), 53);
  EXPECT_EQ(engine->groupCount, 10);
  EXPECT_EQ(engine->groups[7].files[3].targetPath, first);
  EXPECT_EQ(engine->ClearList(), 1);
  EXPECT_EQ(engine->groupCount, 0);
  EXPECT_EQ(engine->keyFile, "");
  EXPECT_EQ(engine->GetFileEntry(0, 0), nullptr);
}

TEST_F(EngineOnSample, WithoutTheProductTheListDoesNotLoad) {
  platform::RegDeleteKeyA(platform::kHkeyLocalMachine,
                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ZIRAZI9.EXE");
  install::EngineServices none = sys::ProductEngineServices();
  none.findInstallFolder = [](std::string*) { return false; };
  UpdateEngine engine(none);
  EXPECT_EQ(engine.LoadUpdateList(), 0);
  EXPECT_TRUE(TempFilesIn(machine_->tempPath).empty()) << "the list's temporary file is removed";
}

// A progress callback that answers 0 at one report.
struct StopAt {
  int reports = 0;
  int stopAt = -1;  // the report (counted from 0) that answers 0
  std::vector<std::pair<int, std::string>> seen;
  static int Call(void* context, int position, int reserved, const char* text) {
    auto* self = static_cast<StopAt*>(context);
    EXPECT_EQ(reserved, 0);
    self->seen.emplace_back(position, text ? text : "");
    return self->reports++ == self->stopAt ? 0 : 1;
  }
};

TEST_F(EngineOnSample, CallbackReportsBeforeAndAfterEachFile) {
  auto engine = LoadedEngine();
  StopAt progress;
  const int replaced = engine->InstallAll(&progress, &StopAt::Call);
  EXPECT_EQ(replaced, 49);
  // 51 files considered, each reported before (with its line) and after.
  ASSERT_EQ(progress.seen.size(), 102u);
  EXPECT_EQ(progress.seen[0].first, 0);
  EXPECT_EQ(progress.seen[0].second, "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x92\x86       " + std::string(kInstall) +
                                         "ZIRAZI9.exe");
  EXPECT_EQ(progress.seen[1], std::make_pair(1, std::string()));
  EXPECT_EQ(progress.seen.back().first, 51);
}

TEST_F(EngineOnSample, CallbackAnsweringZeroStopsThePass) {
  // Groups 0 to 4 hold 32 + 1 + 1 + (group 3 not for this system) + 1 files:
  // reports 0..69 are theirs; report 70 comes before the first file of group 6.
  struct Case {
    int stopAt;
    int replaced;
    const char* firstUntouched;  // a file that must keep its old copy
    int reports;                 // reports made in all
  };
  const Case cases[] = {
      // Before a group's first file: that group and all later ones stay.
      {70, 35, "Doc\\index.htm", 71},
      // Before the very first file.
      {0, 0, "ZIRAZI9.exe", 1},
      // After the first file: it was replaced; the next file's report comes,
      // and then the pass stops.
      {1, 1, "RAVazodez.dll", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    Load(testsupport::UpdaterImage());
    auto engine = LoadedEngine();
    const FileState before = State(std::string(kInstall) + c.firstUntouched);
    StopAt progress;
    progress.stopAt = c.stopAt;
    EXPECT_EQ(engine->InstallAll(&progress, &StopAt::Call), c.replaced);
    EXPECT_EQ(engine->cancelRequested, 1);
    // Not replaced: the same bytes and write time (reading it may change
    // its access time).
    const FileState after = State(std::string(kInstall) + c.firstUntouched);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.write, before.write);
    EXPECT_EQ(progress.reports, c.reports);
  }
}

TEST_F(EngineOnSample, InstallPassStampsTheListsTimeAndSkipsWhatItMust) {
  auto engine = LoadedEngine();
  const std::size_t from = machine_->transcript.size();
  ASSERT_EQ(engine->InstallAll(nullptr, nullptr), 49);
  for (int g = 0; g < engine->groupCount; ++g) {
    const bool applies = g != 3 && g != 5;
    for (const auto& file : engine->groups[g].files) {
      const FileState s = State(file.targetPath);
      if (!applies) {
        EXPECT_FALSE(s.exists && s.write == file.fileTime) << file.targetPath;
        continue;
      }
      if (file.targetPath.ends_with("faq.htm") || file.targetPath.ends_with("support.htm")) {
        EXPECT_FALSE(s.exists) << file.targetPath << ": its group replaces installed files only";
        continue;
      }
      ASSERT_TRUE(s.exists) << file.targetPath;
      EXPECT_EQ(s.creation, file.fileTime) << file.targetPath;
      EXPECT_EQ(s.access, file.fileTime) << file.targetPath;
      EXPECT_EQ(s.write, file.fileTime) << file.targetPath;
    }
  }
  // 51 files considered (100 ms each), 49 extracted (100 ms each), no retry.
  EXPECT_EQ(WaitedMs(from), 51u * 100 + 49u * 100);
  for (const char* folder : {kInstall, kCommon}) EXPECT_TRUE(TempFilesIn(folder).empty()) << folder;
  // The read-only document was made writable and replaced.
  EXPECT_EQ(State(std::string(kInstall) + "Doc\\index.htm").attributes & platform::kAttrReadOnly, 0u);
}

TEST_F(EngineOnSample, LockedFileIsLeftAndThePassGoesOn) {
  const std::string locked = std::string(kInstall) + "Doc\\guide.htm";
  const FileState before = State(locked);
  ASSERT_TRUE(before.exists);
  ASSERT_NE(sim::HoldFile(*machine_, locked, platform::kGenericRead, platform::kFileShareRead), 0u);
  auto engine = LoadedEngine();
  const std::size_t from = machine_->transcript.size();
  EXPECT_EQ(engine->InstallAll(nullptr, nullptr), 48);
  EXPECT_EQ(State(locked), before);
  // The pass waited 50 x 100 ms for the file to be let go, and went on.
  EXPECT_EQ(WaitedMs(from), 51u * 100 + 49u * 100 + 50u * 100);
  EXPECT_TRUE(TempFilesIn(std::string(kInstall) + "Doc\\").empty());
}

TEST_F(EngineOnSample, FileLetGoDuringTheRetriesIsReplaced) {
  const std::string held = std::string(kInstall) + "Doc\\guide.htm";
  ASSERT_NE(sim::HoldFile(*machine_, held, platform::kGenericRead, platform::kFileShareRead, 1250), 0u);
  auto engine = LoadedEngine();
  const int group = 6;
  int index = -1;
  for (int j = 0; j < engine->groups[group].fileCount; ++j)
    if (engine->groups[group].files[j].targetPath == held) index = j;
  ASSERT_GE(index, 0);
  const std::size_t from = machine_->transcript.size();
  EXPECT_TRUE(engine->ReplaceFile(group, index, true));
  EXPECT_EQ(State(held).write, engine->groups[group].files[index].fileTime);
  // 100 ms before, 100 ms after extraction, then retries until the hold ends
  // 1250 ms after it began.
  const std::uint64_t waited = WaitedMs(from);
  EXPECT_GE(waited, 1250u);
  EXPECT_LT(waited, 1250u + 200);
}

// Every step of a replacement that can fail, and what makes it fail.
struct FailingStep {
  const char* step;
  const char* operation;
  int skip;   // calls of the operation that still succeed
  int count;  // calls that fail (-1: all)
};

TEST_F(EngineOnSample, OldCopySurvivesEveryFailure) {
  const FailingStep steps[] = {
      {"temporary file", "GetTempFileNameA", 1, -1},
      {"extraction", "WriteFile", 0, -1},
      {"expansion", "LZCopy", 0, 5},
      {"rename of the old file", "MoveFileA", 0, -1},
      {"move of the new file", "MoveFileA", 1, 1},
  };
  for (const FailingStep& s : steps) {
    SCOPED_TRACE(s.step);
    Load(testsupport::UpdaterImage());
    const std::string target = std::string(kInstall) + "Doc\\index.htm";  // read-only
    const FileState before = State(target);
    ASSERT_TRUE(before.exists);
    auto engine = LoadedEngine();
    int index = -1;
    for (int j = 0; j < engine->groups[6].fileCount; ++j)
      if (engine->groups[6].files[j].targetPath == target) index = j;
    ASSERT_GE(index, 0);
    machine_->faults.FailAfter(s.operation, s.skip, s.count);
    EXPECT_FALSE(engine->ReplaceFile(6, index, true));
    EXPECT_EQ(State(target), before) << "bytes, attributes and times as they were";
    EXPECT_TRUE(TempFilesIn(std::string(kInstall) + "Doc\\").empty());
  }
}

TEST_F(EngineOnSample, ExpansionIsRetriedUpToFiveTimes) {
  auto engine = LoadedEngine();
  machine_->faults.FailAfter("LZCopy", 0, 4);
  EXPECT_TRUE(engine->ReplaceFile(0, 0, false)) << "the fifth attempt succeeds";
  EXPECT_EQ(machine_->faults.Calls("LZCopy"), 5);
  EXPECT_EQ(State(std::string(kInstall) + "ZIRAZI9.exe").bytes.size(), 6735784u);
}

// The updater with one payload replaced by bytes.
std::vector<std::uint8_t> UpdaterWithPayload(const std::u16string& name, std::vector<std::uint8_t> bytes) {
  namespace pe = formats::pe;
  const std::vector<std::uint8_t>& image = testsupport::UpdaterImage();
  std::optional<pe::PeImage> parsed = pe::PeImage::Parse(image);
  EXPECT_TRUE(parsed);
  if (!parsed) return {};
  pe::ImageSpec spec;
  for (const pe::ResourceEntry& r : parsed->resources()) {
    pe::ResourceSpec copy{r.type, r.name, r.language, std::vector<std::uint8_t>(r.data.begin(), r.data.end()), r.codePage};
    if (!r.name.isId() && r.name == pe::ResourceKey::FromName(name)) copy.data = bytes;
    spec.resources.push_back(std::move(copy));
  }
  std::optional<std::vector<std::uint8_t>> built = pe::BuildPeImage(spec);
  EXPECT_TRUE(built);
  return built.value_or(std::vector<std::uint8_t>{});
}

TEST_F(EngineOnSample, DamagedPayloadIsNeverPlaced) {
  const std::vector<std::uint8_t> text = {'n', 'e', 'w', ' ', 'r', 'e', 'a', 'd', 'm', 'e'};
  std::vector<std::uint8_t> packed;
  ASSERT_EQ(formats::szdd::Compress(std::vector<std::uint8_t>(4000, 'x'), &packed), formats::szdd::CompressStatus::kOk);
  std::vector<std::uint8_t> truncated(packed.begin(), packed.begin() + 20);
  std::vector<std::uint8_t> promisesMore = packed;
  promisesMore[10] = 0xFF;  // the header declares more than the data gives
  const std::pair<const char*, std::vector<std::uint8_t>> payloads[] = {
      {"plain bytes without the SZDD signature", text},
      {"SZDD cut short", truncated},
      {"SZDD declaring a larger size", promisesMore},
  };
  for (const auto& [what, bytes] : payloads) {
    SCOPED_TRACE(what);
    Load(UpdaterWithPayload(u"0001.BIN", bytes));
    auto engine = LoadedEngine();
    const std::string target = engine->groups[0].files[1].targetPath;
    const FileState before = State(target);
    machine_->files.Find(target)->lastWrite = platform::FileTime{};  // older than the list: to be replaced
    const FileState older = State(target);
    EXPECT_FALSE(engine->ReplaceFile(0, 1, false));
    EXPECT_EQ(State(target), older);
    EXPECT_TRUE(TempFilesIn(kInstall).empty());
    (void)before;
  }
}

TEST_F(EngineOnSample, ServiceProgramInUseAsksAndStopsTheService) {
  auto engine = LoadedEngine();
  const std::string program = std::string(kCommon) + "tnsvcgen.exe";
  const FileState before = State(program);
  // The service runs its program: it can be read, not renamed or replaced.
  ASSERT_NE(sim::HoldFile(*machine_, program, platform::kGenericRead, platform::kFileShareRead), 0u);
  machine_->windows.answersById[106] = {platform::kIdRetry, platform::kIdCancel};
  EXPECT_FALSE(engine->ReplaceFile(1, 0, false)) << "Cancel: the file was not replaced";
  EXPECT_EQ(State(program), before);
  ASSERT_EQ(machine_->windows.messageBoxes.size(), 2u);
  for (const auto& box : machine_->windows.messageBoxes) {
    EXPECT_EQ(box.stringId, 106u);
    EXPECT_FALSE(box.hasOwner);
    EXPECT_EQ(box.caption, "Error") << "a box without a title";
    EXPECT_EQ(box.style, platform::mb::kRetryCancel | platform::mb::kIconInformation);
  }
  int starts = 0;
  for (const sim::Event& e : machine_->transcript)
    if (e.kind == sim::event::kStart && e.Get("program") == std::string(kCommon) + "GenSvcSetup.exe") {
      EXPECT_EQ(e.Get("parameters"), "-D");
      ++starts;
    }
  EXPECT_EQ(starts, 1);
}

TEST_F(EngineOnSample, DriveInstallerRunsOnceAtTheNextLogon) {
  // The 10.29 machine has no virtual-drive installer yet; put one in a list
  // entry's place by pointing an entry at it.
  auto engine = LoadedEngine();
  const std::string installer = std::string(kInstall) + install::kDriveInstallerInInstallFolder;
  machine_->files.PutFile(installer, {'o', 'l', 'd'}, platform::FileTime{1, 0});
  const FileState before = State(installer);
  engine->groups[9].files[0].targetPath = installer;  // TunerProc.exe's payload, placed as the installer
  const std::string runOnce = sim::ThirtyTwoBitViewPath(install::kRunOnceKey);

  // RunOnce cannot be written: the old installer stays as it was.
  machine_->registryPermissions.DenyWrite(sim::RootKey::kLocalMachine, runOnce);
  EXPECT_FALSE(engine->ReplaceFile(9, 0, true));
  EXPECT_EQ(State(installer), before);
  machine_->registryPermissions.AllowAll();

  EXPECT_TRUE(engine->ReplaceFile(9, 0, true));
  const sim::RegKey* key = machine_->registry.FindKey(sim::RootKey::kLocalMachine, runOnce);
  ASSERT_NE(key, nullptr);
  const sim::RegValue* value = key->FindValue(install::kDriveInstallerValue);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->data.substr(0, value->data.find('\0')), installer);
}

}  // namespace

namespace {

// The merits of the suite's filter registrations as the updater reads them.
std::vector<std::uint32_t> Merits() {
  std::vector<std::uint32_t> merits;
  for (const sys::FilterMeritGroup& group : sys::kFilterMeritTable) {
    for (int i = 0; i < group.count; ++i) {
      platform::KeyHandle key;
      std::uint8_t data[256] = {};
      platform::Dword size = sizeof data;
      if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine, sys::FilterInstanceKey(group.entries[i].clsid).c_str(), 0,
                                  platform::kKeyRead, &key) != platform::err::kSuccess ||
          platform::RegQueryValueExA(key.Get(), sys::kFilterDataValue, nullptr, data, &size) != platform::err::kSuccess) {
        merits.push_back(0);
        continue;
      }
      merits.push_back(data[4] | data[5] << 8 | data[6] << 16 | std::uint32_t{data[7]} << 24);
    }
  }
  return merits;
}

TEST(FilterMerits, TheTableIsTwentyOneDistinctWellFormedInstances) {
  std::set<std::string> seen;
  std::vector<int> counts;
  for (const sys::FilterMeritGroup& group : sys::kFilterMeritTable) {
    counts.push_back(group.count);
    for (int i = 0; i < group.count; ++i) {
      const std::string clsid = group.entries[i].clsid;
      EXPECT_TRUE(seen.insert(formats::FoldName(clsid)).second) << clsid << " twice";
      ASSERT_EQ(clsid.size(), 38u) << clsid;
      for (std::size_t k = 0; k < clsid.size(); ++k) {
        const char c = clsid[k];
        if (k == 0) EXPECT_EQ(c, '{');
        else if (k == 37) EXPECT_EQ(c, '}');
        else if (k == 9 || k == 14 || k == 19 || k == 24) EXPECT_EQ(c, '-') << clsid;
        else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << clsid;
      }
    }
  }
  EXPECT_EQ(counts, (std::vector<int>{14, 4, 2, 1}));
}

TEST(FilterMerits, SampleMachinesCarryTheRegistrationsTheUpdateAdjusts) {
  for (const char* name : {"installed-10.29", "win2000-10.15", "not-installed"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<sim::ScopedMachine> scope;
    std::string error;
    auto machine = upkit::LoadSimulatedMachine(SampleMachine(name), testsupport::UpdaterImage(), &scope, &error);
    ASSERT_TRUE(machine) << error;
    const bool installed = std::string(name) != "not-installed";
    const std::vector<std::uint32_t> before = Merits();
    EXPECT_EQ(std::count(before.begin(), before.end(), 0u), installed ? 0 : 21);
    sys::RegistrationHelper helper;
    EXPECT_EQ(helper.SetFilterMerits(), installed);
    std::vector<std::uint32_t> expected;
    for (const sys::FilterMeritGroup& group : sys::kFilterMeritTable)
      for (int i = 0; i < group.count; ++i) expected.push_back(installed ? group.merit : 0);
    EXPECT_EQ(Merits(), expected) << "a filter that is not registered gets no key";
    EXPECT_EQ(helper.SetFilterMerits(), installed) << "the edits can be repeated";
    EXPECT_EQ(Merits(), expected);
  }
}

}  // namespace
