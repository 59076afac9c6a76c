// The whole updater on the sample machines: the Start button (or a start
// with "/r") runs the update from the first check to the restart question,
// and the transcript shows every message with its style, every pause, the
// dialog's buttons, notice, status line and bar. One test per way a run can
// end, then the pauses, the resume differences and the message pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/updater_app.h"
#include "install/companion_library.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"
#include "platform/ui.h"
#include "tests/support/sim_fixture.h"
#include "tools/upkit/simulate.h"

namespace {

namespace sim = platform::sim;
using platform::WindowHandle;
using sim::Event;

constexpr const char* kInstallFolder = "C:\\Program Files (x86)\\Nv\\Varirida\\";
constexpr const char* kServiceSetup = "C:\\Program Files (x86)\\Common Files\\Nv\\QLXCommon\\GenSvcSetup.exe";
// The beginnings of the status line's texts (Shift-JIS): message 109
// "アップデート中" during installation, message 121 "処理中" during the
// registration passes.
const std::string kUpdating = "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67\x92\x86       ";
const std::string kProcessing = "\x8f\x88\x97\x9d\x92\x86       ";
const std::string kTitle = "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e";

class RunSequenceTest : public ::testing::Test {
 protected:
  // Loads a sample machine, equipped with the suite's programs.
  void Load(const char* name) {
    std::string error;
    machine_ = upkit::LoadSimulatedMachine(
        std::filesystem::path(UPD_SOURCE_DIR) / "samples" / "machines" / name,
        testsupport::UpdaterImage(), &scope_, &error);
    ASSERT_TRUE(machine_) << error;
  }
  sim::Machine& M() { return *machine_; }

  void ClickStart() {
    sim::UserAction click;
    click.message = platform::wm::kCommand;
    click.wParam = 1000;
    M().windows.userActions.push_back(click);
  }
  void Answer(unsigned id, std::initializer_list<int> answers) {
    for (int a : answers) M().windows.answersById[id].push_back(a);
  }
  // Sets the free space of drive C once the dialog is up (starting up, the
  // updater deletes a file that the control library leaves behind).
  void SetFreeBytesWhenUp(std::uint64_t bytes) {
    sim::UserAction set;
    set.look = [this, bytes](WindowHandle) { M().files.SetFreeBytes('C', bytes); };
    M().windows.userActions.push_back(set);
  }
  void StartWithResume() { M().commandLine = "\"C:\\VariridaUpdate.exe\" /r"; }
  // After the run, while the dialog is still open and idle, look at it.
  void LookAfterRun() {
    sim::UserAction look;
    look.look = [this](WindowHandle dialog) {
      looked_ = true;
      const sim::SimWindow* start = M().windows.Child(dialog, 1000);
      const sim::SimWindow* close = M().windows.Child(dialog, 2);
      const sim::SimWindow* bar = M().windows.Child(dialog, 1003);
      const sim::SimWindow* status = M().windows.Child(dialog, 1005);
      ASSERT_TRUE(start && close && bar && status);
      EXPECT_TRUE(start->enabled);
      EXPECT_TRUE(close->enabled);
      EXPECT_EQ(bar->position, 0);
      EXPECT_EQ(status->text, "");
      for (const sim::SimWindow* w : M().windows.All()) EXPECT_NE(w->templateId, 375) << "no notice left";
    };
    M().windows.userActions.push_back(look);
  }
  // Runs the program as it starts: the dialog, the scripted user, the end.
  void Run() {
    from_ = M().transcript.size();
    EXPECT_FALSE(app::theApp.StartUp());
  }

  std::vector<Event> Events(const char* kind = nullptr) const {
    std::vector<Event> out;
    for (std::size_t i = from_; i < machine_->transcript.size(); ++i)
      if (!kind || machine_->transcript[i].kind == kind) out.push_back(machine_->transcript[i]);
    return out;
  }
  // The string numbers of the message boxes, in order.
  std::vector<std::string> MessageIds() const {
    std::vector<std::string> out;
    for (const Event& e : Events(sim::event::kMessage)) out.push_back(e.Get("id"));
    return out;
  }
  const Event* Message(const std::string& id) const {
    for (const Event& e : machine_->transcript)
      if (e.kind == sim::event::kMessage && e.Get("id") == id) return &e;
    return nullptr;
  }
  // The parameters of each start of the service setup program, in order.
  std::vector<std::string> ServiceSetupStarts() const {
    std::vector<std::string> out;
    for (const Event& e : Events(sim::event::kStart))
      if (e.Get("program") == kServiceSetup) out.push_back(e.Get("parameters"));
    return out;
  }
  std::vector<std::uint64_t> Waits(std::size_t first, std::size_t last) const {
    std::vector<std::uint64_t> out;
    for (std::size_t i = first; i < last && i < machine_->transcript.size(); ++i)
      if (machine_->transcript[i].kind == sim::event::kWait)
        out.push_back(std::stoull(machine_->transcript[i].Get("ms")));
    return out;
  }
  // Index of the first event from `after` on for which match holds.
  std::size_t Find(const std::function<bool(const Event&)>& match, std::size_t after = 0) const {
    for (std::size_t i = std::max(after, from_); i < machine_->transcript.size(); ++i)
      if (match(machine_->transcript[i])) return i;
    return machine_->transcript.size();
  }
  static bool IsStatus(const Event& e, const std::string& prefix) {
    return e.kind == sim::event::kDialog && e.Get("control") == "1005" &&
           e.Get("text").compare(0, prefix.size(), prefix) == 0;
  }
  // The bar's positions in percent, in order.
  std::vector<int> Percents() const {
    std::vector<int> out;
    for (const Event& e : Events(sim::event::kDialog))
      if (e.Field("percent")) out.push_back(std::stoi(e.Get("percent")));
    return out;
  }
  // How often the bar ran up to 100 % before it went back.
  static int RunsToFull(const std::vector<int>& percents) {
    int runs = 0;
    for (std::size_t i = 0; i < percents.size(); ++i)
      if (percents[i] == 100 && (i + 1 == percents.size() || percents[i + 1] < 100)) ++runs;
    return runs;
  }
  int Count(const std::function<bool(const Event&)>& match) const {
    int n = 0;
    for (const Event& e : Events())
      if (match(e)) ++n;
    return n;
  }
  // The notice: how often it opened, and whether it was closed each time.
  void ExpectNoticeClosedEveryTime(int opened) const {
    int open = 0, closed = 0;
    for (const Event& e : Events(sim::event::kDialog)) {
      if (e.Get("dialog") != "375" || !e.Field("action")) continue;
      if (e.Get("action") == "opened") ++open;
      if (e.Get("action") == "closed") ++closed;
    }
    EXPECT_EQ(open, opened);
    EXPECT_EQ(closed, opened) << "the notice is never left open";
    // ... and it went before the run's end (the buttons enabled again, or
    // the restart question).
    std::size_t lastClose = 0;
    for (std::size_t i = from_; i < machine_->transcript.size(); ++i) {
      const Event& e = machine_->transcript[i];
      if (e.kind == sim::event::kDialog && e.Get("dialog") == "375" && e.Get("action") == "closed") lastClose = i;
    }
    const std::size_t runEnd = Find([](const Event& e) {
      return (e.kind == sim::event::kMessage && e.Get("id") == "107") ||
             (e.kind == sim::event::kDialog && e.Get("control") == "1000" && e.Get("enabled") == "1");
    });
    if (opened > 0) EXPECT_LT(lastClose, runEnd);
  }
  // true when the last state of the Start and Close buttons is enabled.
  bool ButtonsEnabledAtTheEnd() const {
    std::string start = "1", close = "1";
    for (const Event& e : Events(sim::event::kDialog)) {
      if (e.Get("control") == "1000" && e.Field("enabled")) start = e.Get("enabled");
      if (e.Get("control") == "2" && e.Field("enabled")) close = e.Get("enabled");
    }
    return start == "1" && close == "1";
  }
  // true when the user had to close the dialog (it stayed open after the run).
  bool UserClosedTheDialog() const {
    for (const Event& e : Events(sim::event::kUser))
      if (e.Get("message") == "WM_CLOSE") return true;
    return false;
  }
  bool Posted(const char* message) const {
    for (const Event& e : Events(sim::event::kDialog))
      if (e.Get("posted") == message) return true;
    return false;
  }
  std::string UninstallValue(const char* name) const {
    platform::KeyHandle key;
    if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                "{6E1B3C52-8A4D-4F7B-9C2E-3D5A7B9E0F14}",
                                0, platform::kKeyRead, &key) != platform::err::kSuccess)
      return "";
    char buffer[300] = {};
    platform::Dword size = sizeof buffer - 1;
    platform::RegQueryValueExA(key.Get(), name, nullptr, buffer, &size);
    return buffer;
  }
  bool Any(const char* kind) const { return !Events(kind).empty(); }

  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<sim::ScopedMachine> scope_;
  std::size_t from_ = 0;
  bool looked_ = false;
};

// --- How a run ends ----------------------------------------------------------

TEST_F(RunSequenceTest, NotInstalledShowsMessage110AndNothingElse) {
  Load("not-installed");
  ClickStart();
  Run();
  ASSERT_EQ(MessageIds(), std::vector<std::string>{"110"});
  const Event* m = Message("110");
  EXPECT_EQ(m->Get("caption"), kTitle);
  EXPECT_EQ(m->Get("style"), "64");
  EXPECT_EQ(m->Get("owner"), "1");
  for (const char* kind : {sim::event::kWait, sim::event::kStart, sim::event::kRegistry, sim::event::kFile,
                           sim::event::kService, sim::event::kRestart})
    EXPECT_FALSE(Any(kind)) << kind << ": nothing changed";
  EXPECT_EQ(Count([](const Event& e) { return e.Field("enabled") != nullptr; }), 0) << "buttons untouched";
  ExpectNoticeClosedEveryTime(0);
  EXPECT_TRUE(UserClosedTheDialog());
}

TEST_F(RunSequenceTest, TooLittleFreeSpaceShowsMessage122) {
  Load("installed-10.29");
  SetFreeBytesWhenUp(99'999'999);
  ClickStart();
  Run();
  ASSERT_EQ(MessageIds(), std::vector<std::string>{"122"});
  EXPECT_EQ(Message("122")->Get("style"), "64");
  EXPECT_EQ(Message("122")->Get("caption"), kTitle);
  EXPECT_FALSE(Any(sim::event::kWait));
  EXPECT_FALSE(Any(sim::event::kStart));
  ExpectNoticeClosedEveryTime(0);
}

TEST_F(RunSequenceTest, ExactlyTheMinimumFreeSpaceOrAnUnmeasurableVolumeLetsTheRunGoOn) {
  for (bool measurable : {true, false}) {
    SCOPED_TRACE(measurable ? "100,000,000 bytes free" : "free space unknown");
    Load("installed-10.29");
    if (measurable)
      SetFreeBytesWhenUp(100'000'000);
    else
      M().faults.FailAfter("GetDiskFreeSpaceExA", 0, -1);
    ClickStart();
    Run();
    const std::vector<std::string> ids = MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "122"), 0);
    ExpectNoticeClosedEveryTime(1);
    EXPECT_FALSE(ServiceSetupStarts().empty()) << "the run went on";
    scope_.reset();
    machine_.reset();
  }
}

TEST_F(RunSequenceTest, AListThatCannotBeLoadedAtStartEndsSilently) {
  Load("installed-10.29");
  M().faults.FailAfter("GetTempFileNameA", 0, -1);
  ClickStart();
  Run();
  EXPECT_TRUE(MessageIds().empty());
  EXPECT_FALSE(Any(sim::event::kWait));
  EXPECT_TRUE(ServiceSetupStarts().empty());
  EXPECT_EQ(Count([](const Event& e) { return e.Field("enabled") != nullptr; }), 0) << "buttons untouched";
  ExpectNoticeClosedEveryTime(0);
}

TEST_F(RunSequenceTest, AFileInUseAtStartGivesMessage145AndTheServiceBack) {
  Load("installed-10.29");
  ASSERT_NE(sim::HoldFile(M(), std::string(kInstallFolder) + "WriteEngine.dll",
                          platform::kGenericRead, 0),
            0u);
  ClickStart();
  LookAfterRun();
  Run();
  ASSERT_EQ(MessageIds(), std::vector<std::string>{"145"});
  const Event* m = Message("145");
  EXPECT_EQ(m->Get("style"), "48") << "MB_OK | MB_ICONEXCLAMATION";
  EXPECT_EQ(m->Get("caption"), kTitle) << "string 103";
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", ""}));
  // The notice goes before the message, the service comes back after it.
  const std::size_t message = Find([](const Event& e) { return e.kind == sim::event::kMessage; });
  const std::size_t noticeClosed = Find([](const Event& e) {
    return e.kind == sim::event::kDialog && e.Get("dialog") == "375" && e.Get("action") == "closed";
  });
  const std::size_t reinstall = Find([](const Event& e) {
    return e.kind == sim::event::kStart && e.Get("program") == kServiceSetup && e.Get("parameters").empty();
  });
  EXPECT_LT(noticeClosed, message);
  EXPECT_LT(message, reinstall);
  // No run: the Lantern window closing (1.2 s after WM_CLOSE: three 500 ms
  // waits), the service setup's 500 ms and the service's removal (3 s after
  // "-D": three 1,000 ms waits), the Start handler's 300 ms, the setup's 500.
  EXPECT_EQ(Waits(from_, M().transcript.size()),
            (std::vector<std::uint64_t>{500, 500, 500, 500, 1000, 1000, 1000, 300, 500}));
  ExpectNoticeClosedEveryTime(1);
  EXPECT_TRUE(ButtonsEnabledAtTheEnd());
  EXPECT_TRUE(looked_);
}

TEST_F(RunSequenceTest, AFullCheckThatRefusesAtStartStillGetsTheServiceBack) {
  // Neither of the product's keys can be changed: the precheck objects, and
  // the full check says why (message 108).
  Load("installed-10.29");
  M().registryPermissions.DenyWrite(sim::RootKey::kLocalMachine, "");
  ClickStart();
  LookAfterRun();
  Run();
  ASSERT_EQ(MessageIds(), std::vector<std::string>{"108"});
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", ""}))
      << "the service removed at Start is installed again";
  const std::size_t message = Find([](const Event& e) { return e.kind == sim::event::kMessage; });
  const std::size_t reinstall = Find([](const Event& e) {
    return e.kind == sim::event::kStart && e.Get("program") == kServiceSetup && e.Get("parameters").empty();
  });
  EXPECT_LT(message, reinstall);
  ExpectNoticeClosedEveryTime(1);
  EXPECT_TRUE(ButtonsEnabledAtTheEnd());
  EXPECT_TRUE(looked_);
}

TEST_F(RunSequenceTest, ANewerReleaseGivesMessages104Then105AndLeavesTheDialogReady) {
  Load("installed-10.33");
  ClickStart();
  LookAfterRun();
  Run();
  EXPECT_EQ(MessageIds(), (std::vector<std::string>{"104", "105"}));
  const Event* m = Message("105");
  EXPECT_EQ(m->Get("style"), "64");
  EXPECT_EQ(m->Get("caption"), kTitle);
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", "-D", ""}));
  EXPECT_EQ(Count([](const Event& e) { return e.Field("replaced") != nullptr; }), 0);
  EXPECT_FALSE(Any(sim::event::kRestart));
  EXPECT_FALSE(Posted("WM_CLOSE"));
  ExpectNoticeClosedEveryTime(1);
  EXPECT_TRUE(ButtonsEnabledAtTheEnd());
  EXPECT_TRUE(looked_) << "the dialog stays open, ready for another attempt";
  EXPECT_TRUE(UserClosedTheDialog());
}

TEST_F(RunSequenceTest, NoToTheSameVersionQuestionIsNotFollowedBy105) {
  Load("installed-10.32");
  Answer(102, {platform::kIdNo});
  ClickStart();
  LookAfterRun();
  Run();
  EXPECT_EQ(MessageIds(), std::vector<std::string>{"102"});
  EXPECT_EQ(Message("102")->Get("style"), "36") << "MB_YESNO | MB_ICONQUESTION";
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", "-D", ""}));
  EXPECT_FALSE(Any(sim::event::kRestart));
  EXPECT_EQ(Percents(), std::vector<int>{}) << "no pass ran";
  ExpectNoticeClosedEveryTime(1);
  EXPECT_TRUE(looked_);
}

TEST_F(RunSequenceTest, YesToTheSameVersionQuestionUpdatesAgain) {
  Load("installed-10.32");
  Answer(102, {platform::kIdYes});
  Answer(107, {platform::kIdNo});
  ClickStart();
  Run();
  EXPECT_EQ(MessageIds(), (std::vector<std::string>{"102", "107"}));
  EXPECT_TRUE(Posted("WM_CLOSE"));
}

TEST_F(RunSequenceTest, ALanternWindowThatStaysOpenMeansNoFileIsInstalled) {
  Load("installed-10.29");
  // The machine's Lantern window never closes.
  sim::SimWindow* lantern = M().windows.Get(platform::FindWindowA("NvLantern", nullptr));
  ASSERT_NE(lantern, nullptr);
  lantern->closeAfterMs = std::nullopt;
  Answer(107, {platform::kIdNo});
  ClickStart();
  LookAfterRun();
  Run();
  EXPECT_TRUE(MessageIds().empty()) << "nothing is reported";
  EXPECT_EQ(Count([](const Event& e) { return IsStatus(e, kUpdating); }), 0) << "no file installed";
  // The components unregistered before are registered again.
  const int processing = Count([](const Event& e) { return IsStatus(e, kProcessing); });
  EXPECT_GT(processing, 0);
  EXPECT_EQ(processing % 2, 0);
  EXPECT_EQ(RunsToFull(Percents()), 2) << "the two registration passes";
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", "-D", ""}));
  EXPECT_EQ(Count([](const Event& e) { return e.kind == sim::event::kWindow && e.Get("action") == "close ignored"; }),
            3);
  EXPECT_EQ(UninstallValue("DisplayName"), "Nv's Varirida 10.29");
  ExpectNoticeClosedEveryTime(1);
  EXPECT_TRUE(looked_);
}

TEST_F(RunSequenceTest, ARunThatReplacesNothingLeavesTheDialogReady) {
  Load("installed-10.29");
  M().faults.FailAfter("LZCopy", 0, -1);  // no file can be expanded
  ClickStart();
  LookAfterRun();
  Run();
  const std::vector<std::string> ids = MessageIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "107"), 0) << "no restart question";
  EXPECT_FALSE(Posted("WM_CLOSE"));
  EXPECT_EQ(UninstallValue("DisplayName"), "Nv's Varirida 10.29") << "entry unchanged";
  EXPECT_EQ(ServiceSetupStarts().back(), "") << "the service is installed again";
  ExpectNoticeClosedEveryTime(1);
  EXPECT_TRUE(ButtonsEnabledAtTheEnd());
  EXPECT_TRUE(looked_);
}

TEST_F(RunSequenceTest, ReplacedFilesEndWithTheRestartQuestionAndTheDialogClosesAfterEitherAnswer) {
  for (int answer : {platform::kIdNo, platform::kIdYes}) {
    SCOPED_TRACE(answer == platform::kIdYes ? "Yes" : "No");
    Load("installed-10.29");
    Answer(107, {answer});
    ClickStart();
    LookAfterRun();  // never comes: the dialog closes first
    Run();
    EXPECT_EQ(MessageIds(), std::vector<std::string>{"107"});
    const Event* question = Message("107");
    EXPECT_EQ(question->Get("style"), "36");
    EXPECT_EQ(question->Get("caption"), kTitle);
    EXPECT_EQ(question->Get("owner"), "1");
    EXPECT_EQ(UninstallValue("DisplayName"), "Nv's Varirida 10.32 (Update)");
    EXPECT_EQ(UninstallValue("DisplayVersion"), "10.32.000");
    EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", "-D", ""}));
    EXPECT_GT(Count([](const Event& e) { return e.Field("replaced") != nullptr || IsStatus(e, kUpdating); }), 0);
    // Uninstall entry, service, 500 ms, question, WM_CLOSE, in this order.
    const std::size_t entry = Find([](const Event& e) {
      return e.kind == sim::event::kRegistry && e.Get("value") == "DisplayName";
    });
    const std::size_t service = Find([](const Event& e) {
      return e.kind == sim::event::kStart && e.Get("program") == kServiceSetup && e.Get("parameters").empty();
    });
    const std::size_t asked = Find([](const Event& e) { return e.kind == sim::event::kMessage; });
    const std::size_t posted = Find([](const Event& e) { return e.Get("posted") == "WM_CLOSE"; });
    EXPECT_LT(entry, service);
    EXPECT_LT(service, asked);
    EXPECT_LT(asked, posted);
    const std::vector<std::uint64_t> before = Waits(service, asked);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), 500u) << "500 ms before the restart offer";
    EXPECT_EQ(Any(sim::event::kRestart), answer == platform::kIdYes);
    // The Start handler enables the buttons again, also after a restart
    // request; then the posted WM_CLOSE ends the dialog, not the user.
    EXPECT_TRUE(ButtonsEnabledAtTheEnd());
    EXPECT_FALSE(UserClosedTheDialog());
    EXPECT_FALSE(looked_);
    ExpectNoticeClosedEveryTime(1);
    scope_.reset();
    machine_.reset();
  }
}

TEST_F(RunSequenceTest, TheDialogsStartUpFindsTheSuitesFoldersBeforeAnyRun) {
  Load("installed-10.29");
  bool known = false;
  sim::UserAction look;
  look.look = [&](WindowHandle) {
    install::SuiteFolderText common;
    known = install::GetCommonFolder(&common);
    EXPECT_STREQ(common.c_str(), "C:\\Program Files (x86)\\Common Files\\Nv\\QLXCommon\\");
  };
  M().windows.userActions.push_back(look);
  Run();
  EXPECT_TRUE(known) << "the temporary engine of the dialog's start-up asked the control library";
  EXPECT_TRUE(MessageIds().empty());
}

// --- Pauses and the bar ----------------------------------------------------

TEST_F(RunSequenceTest, PausesOfANormalRun) {
  Load("installed-10.29");
  Answer(107, {platform::kIdNo});
  ClickStart();
  Run();
  const std::size_t firstPass = Find([](const Event& e) { return IsStatus(e, kProcessing); });
  ASSERT_LT(firstPass, M().transcript.size());
  // Start handler: the Lantern window closing (1.2 s after WM_CLOSE: three
  // 500 ms waits), the setup program's own 500 ms after its start and the
  // service's removal (3 s after "-D": three 1,000 ms waits), 300 ms.
  // Run: 2,000 + 300 + 300, the setup program's 500 (the service is gone),
  // 500 + 300, then 300 + 300 + 300: the run's own 4,300 ms before its first
  // pass.
  EXPECT_EQ(Waits(from_, firstPass), (std::vector<std::uint64_t>{500, 500, 500, 500, 1000, 1000, 1000, 300, 2000,
                                                                  300, 300, 500, 500, 300, 300, 300, 300}));
  // Between the two Lantern requests (the window closed at the start: no
  // wait of their own).
  const std::size_t lastUnregister = [&] {
    std::size_t last = firstPass;
    for (std::size_t i = firstPass; i < M().transcript.size(); ++i) {
      if (IsStatus(M().transcript[i], kUpdating)) break;
      if (IsStatus(M().transcript[i], kProcessing)) last = i;
    }
    return last;
  }();
  const std::size_t firstInstall = Find([](const Event& e) { return IsStatus(e, kUpdating); });
  EXPECT_EQ(Waits(lastUnregister, firstInstall), std::vector<std::uint64_t>{300});
}

TEST_F(RunSequenceTest, TheBarRunsToFullThreeTimesInANormalRun) {
  Load("installed-10.29");
  Answer(107, {platform::kIdNo});
  ClickStart();
  Run();
  const std::vector<int> percents = Percents();
  EXPECT_EQ(RunsToFull(percents), 3) << "unregistering, installing, registering";
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 0) << "back to 0 after a No";
  EXPECT_TRUE(std::all_of(percents.begin(), percents.end(), [](int p) { return p >= 0 && p <= 100; }));
}

// --- A resumed start -------------------------------------------------------

TEST_F(RunSequenceTest, AResumedStartRunsWithoutAClickANoticeOrAQuestion) {
  Load("installed-10.32");  // the same release: a Normal run would ask 102
  StartWithResume();
  Answer(107, {platform::kIdNo});
  Run();
  EXPECT_FALSE(Any(sim::event::kUser)) << "no click, and the dialog closes by itself";
  EXPECT_EQ(MessageIds(), std::vector<std::string>{"107"}) << "question 102 is never asked";
  ExpectNoticeClosedEveryTime(0);
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", ""}));
  EXPECT_EQ(RunsToFull(Percents()), 2) << "no unregister pass: installing, registering";
  const std::size_t firstPass = Find([](const Event& e) { return IsStatus(e, kUpdating) || IsStatus(e, kProcessing); });
  ASSERT_LT(firstPass, M().transcript.size());
  EXPECT_TRUE(IsStatus(M().transcript[firstPass], kUpdating)) << "the install pass comes first";
  // 2,000 + 300 + 300, the setup program's 500 and the service's removal
  // (three 1,000 ms waits), 500 + 300, 300 + 300 + 300, and the first of the
  // two Lantern requests waiting for the window to close (three 500 ms
  // waits), 300 ms apart from the second.
  EXPECT_EQ(Waits(from_, firstPass), (std::vector<std::uint64_t>{2000, 300, 300, 500, 1000, 1000, 1000, 500, 300, 300,
                                                                  300, 300, 500, 500, 500, 300}));
  EXPECT_TRUE(Posted("WM_CLOSE"));
}

TEST_F(RunSequenceTest, AResumedStartRemovesTheAutostartValue) {
  Load("winxp64-10.29");  // its earlier updater left "qlxupdater" behind
  StartWithResume();
  Answer(107, {platform::kIdNo});
  Run();
  const std::size_t removed = Find([](const Event& e) {
    return e.kind == sim::event::kRegistry && e.Get("value") == "qlxupdater" && e.Get("deleted") == "1";
  });
  ASSERT_LT(removed, M().transcript.size());
  EXPECT_LT(removed, Find([](const Event& e) { return e.kind == sim::event::kWait; }))
      << "first thing in the run";
}

TEST_F(RunSequenceTest, AResumedRunWhoseListCannotBeLoadedSaysNothing) {
  Load("installed-10.29");
  StartWithResume();
  M().faults.FailAfter("GetTempFileNameA", 0, -1);
  LookAfterRun();
  Run();
  EXPECT_TRUE(MessageIds().empty());
  EXPECT_EQ(ServiceSetupStarts(), (std::vector<std::string>{"-D", ""})) << "the service comes back";
  EXPECT_TRUE(Percents().empty());
  EXPECT_TRUE(looked_) << "buttons enabled, bar at 0, status line empty";
}

// --- The pump during a pass ------------------------------------------------

TEST_F(RunSequenceTest, KeysPressedDuringThePassesAreDiscarded) {
  Load("installed-10.29");
  Answer(107, {platform::kIdNo});
  // Another window of the program, which must never see the keys.
  struct Seen {
    int keys = 0;
  } seen;
  WindowHandle other = platform::CreateDialogParamA(
      platform::GetModuleHandleA(nullptr), platform::MakeIntResource(375), nullptr,
      [](WindowHandle w, unsigned message, platform::WParam, platform::LParam lParam) -> std::intptr_t {
        if (message == platform::wm::kInitDialog) {
          platform::SetWindowLongPtrA(w, platform::gwlp::kUserData, lParam);
          return 1;
        }
        auto* s = reinterpret_cast<Seen*>(platform::GetWindowLongPtrA(w, platform::gwlp::kUserData));
        if (s && message == platform::wm::kKeyDown) ++s->keys;
        return 0;
      },
      reinterpret_cast<platform::LParam>(&seen));
  ASSERT_NE(other, nullptr);
  // While the install pass runs, keys arrive: one for the other window, and
  // Return for the dialog, whose default button (Start) is disabled.
  int injected = 0;
  std::function<void(sim::Machine&)> poll;
  poll = [&](sim::Machine& m) {
    const sim::SimWindow* status = nullptr;
    for (const sim::SimWindow* w : m.windows.All())
      if (w->templateId == 102)
        status = m.windows.Child(reinterpret_cast<WindowHandle>(w->handle), 1005);
    if (status && status->text.compare(0, kUpdating.size(), kUpdating) == 0 && injected < 3) {
      ++injected;
      platform::Msg key;
      key.window = other;
      key.message = platform::wm::kKeyDown;
      key.wParam = 'A';
      m.windows.queue.push_back(key);
      key.window = reinterpret_cast<WindowHandle>(status->parent);
      key.wParam = platform::vk::kReturn;
      m.windows.queue.push_back(key);
    }
    if (injected < 3) m.Schedule(50, "keys", poll);
  };
  M().Schedule(50, "keys", poll);
  ClickStart();
  Run();
  EXPECT_EQ(injected, 3);
  EXPECT_EQ(seen.keys, 0) << "dropped by the pump";
  EXPECT_EQ(Count([](const Event& e) { return e.kind == sim::event::kUser && e.Get("click") == "1000"; }), 1)
      << "Return on the disabled Start button started nothing";
  EXPECT_EQ(MessageIds(), std::vector<std::string>{"107"}) << "the run went on as before";
}

}  // namespace
