// `upkit simulate` on the sample machines: what the engine does to each, as
// the transcript tells it, and the command's own interface (answers file,
// --out, --json).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install/update_engine.h"
#include "package/profile_reader.h"
#include "package/program_strings.h"
#include "package/update_list.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/profile_file.h"
#include "platform/sim/services.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "system/applicability.h"
#include "tests/support/host_process.h"
#include "tests/support/sim_fixture.h"
#include "tools/upkit/simulate.h"

namespace {

namespace fs = std::filesystem;
namespace sim = platform::sim;
using install::GroupVerdict;

fs::path SampleMachine(const char* name) { return fs::path(UPD_SOURCE_DIR) / "samples" / "machines" / name; }

upkit::SimulateResult Simulate(const char* machine, upkit::AnswersById answers = {},
                          std::function<void(sim::Machine&)> prepare = {}) {
  upkit::SimulateOptions options;
  options.machineFolder = SampleMachine(machine);
  options.program = testsupport::UpdaterImage();
  options.answers = std::move(answers);
  options.prepare = std::move(prepare);
  upkit::SimulateResult result = upkit::SimulateRun(options);
  EXPECT_EQ(result.error, "");
  return result;
}

// The list the updater carries (as packed, with every entry's time), as
// the updater reads it (target paths aside).
package::UpdateList SampleList() {
  class Keys : public package::ListKeys {
   public:
    explicit Keys(const std::string& bytes) : doc_(bytes) {}
    int GetInt(const char* s, const char* k, int d) const override { return static_cast<int>(doc_.GetInt(s, k, d)); }
    int GetString(const char* s, const char* k, char* out, int size) const override {
      return package::ReadProfileText(out, size, [&](char* b, std::uint32_t n) { return doc_.GetString(s, k, "", b, n); });
    }

   private:
    sim::ProfileDocument doc_;
  };
  package::TargetFolders folders;
  folders.installFolder = "C:\\";
  package::UpdateList list;
  package::ReadUpdateList(Keys(testsupport::ReadText(fs::path(testsupport::PackageDir()) / "UPLIST.INI")),
                          folders, &list);
  return list;
}

std::vector<const sim::Event*> Messages(const upkit::SimulateResult& r) {
  std::vector<const sim::Event*> out;
  for (const sim::Event& e : r.events)
    if (e.kind == sim::event::kMessage) out.push_back(&e);
  return out;
}

TEST(SimulateSample, Installed1029ReplacesEveryApplicableFileWithTheListsTime) {
  const upkit::SimulateResult r = Simulate("installed-10.29");
  ASSERT_TRUE(r.machine);
  EXPECT_EQ(r.listEntries, 53);
  const std::vector<GroupVerdict> verdicts = {
      GroupVerdict::Install, GroupVerdict::Install,          GroupVerdict::Install, GroupVerdict::NotForThisSystem,
      GroupVerdict::Install, GroupVerdict::NotForThisSystem, GroupVerdict::Install, GroupVerdict::Install,
      GroupVerdict::Install, GroupVerdict::Install};
  EXPECT_EQ(r.verdicts, verdicts);
  EXPECT_TRUE(r.passesRan);
  EXPECT_EQ(r.filesReplaced, 49);
  EXPECT_EQ(r.filesSkipped, 2) << "the two documents the machine lacks (their group replaces present files)";
  EXPECT_EQ(r.filesFailed, 0);
  ASSERT_EQ(Messages(r).size(), 1u);
  EXPECT_EQ(Messages(r)[0]->Get("id"), "107") << "only the restart question";

  const package::UpdateList list = SampleList();
  int replaced = 0, considered = 0;
  sim::ScopedNativeView native(r.machine->files);
  for (const sim::Event& e : r.events) {
    if (e.kind != sim::event::kFile || !e.Field("group")) continue;
    const int g = std::stoi(e.Get("group"));
    const int j = std::stoi(e.Get("file"));
    ++considered;
    EXPECT_NE(g, 3) << "Halyard for 32-bit systems";
    EXPECT_NE(g, 5) << "the 2000/XP driver";
    if (!e.Field("replaced")) continue;
    ++replaced;
    const platform::FileTime listTime = list.groups[g].files[j].fileTime;
    EXPECT_EQ(e.Get("replaced"), sim::FormatIsoFileTime(listTime)) << e.Text();
    const sim::FsNode* node = r.machine->files.Find(e.Get("path"));
    ASSERT_NE(node, nullptr) << e.Get("path");
    EXPECT_EQ(node->creation, listTime) << e.Get("path");
    EXPECT_EQ(node->lastWrite, listTime) << e.Get("path");
    // The access time as stamped (the register pass reads the key file's
    // version afterwards, which moves its access time on).
    const std::string iso = sim::FormatIsoFileTime(listTime);
    bool stamped = false;
    for (const sim::Event& t : r.events)
      stamped = stamped || (t.kind == sim::event::kFile && t.Get("path") == node->path && t.Get("creation") == iso &&
                            t.Get("access") == iso && t.Get("write") == iso);
    EXPECT_TRUE(stamped) << e.Get("path");
  }
  EXPECT_EQ(replaced, 49);
  EXPECT_EQ(considered, 51);
  // The waits the passes prescribe: 100 ms for every file considered and
  // 100 ms after every extraction; no retry on this machine, and no
  // registration (no entry asks for one).
  int filesOfApplicableGroups = 0;
  for (std::size_t g = 0; g < verdicts.size(); ++g)
    if (verdicts[g] == GroupVerdict::Install) filesOfApplicableGroups += list.groups[g].fileCount;
  std::uint64_t passWaits = 0;
  std::vector<std::uint64_t> sequenceWaits;
  for (const sim::Event& e : r.events) {
    if (e.kind != sim::event::kWait) continue;
    const std::uint64_t ms = std::stoull(e.Get("ms"));
    if (ms == 100) passWaits += ms;
    else sequenceWaits.push_back(ms);
  }
  EXPECT_EQ(passWaits, 100u * filesOfApplicableGroups + 100u * 49);
  // Around the passes: the Lantern window closing at Start (1.2 s after
  // WM_CLOSE: three 500 ms waits), the service setup program's pause after
  // each of its three starts and the service's removal after the first (3 s
  // after "-D": three 1,000 ms waits), 300 ms at Start, 2,000 + 300 + 300,
  // 500 + 300 and 300 + 300 + 300 ms before the check, 300 ms between the
  // Lantern requests, 500 ms before the restart offer.
  EXPECT_EQ(sequenceWaits, (std::vector<std::uint64_t>{500, 500, 500, 500, 1000, 1000, 1000, 300, 2000, 300, 300,
                                                       500, 500, 300, 300, 300, 300, 300, 500, 500}));
  EXPECT_EQ(r.durationMs, r.waitMs) << "nothing else moves the clock";
}

TEST(SimulateSample, Installed1032AsksTheSameVersionQuestionOnce) {
  for (const int answer : {platform::kIdNo, platform::kIdYes}) {
    SCOPED_TRACE(answer == platform::kIdNo ? "No" : "Yes");
    const upkit::SimulateResult r = Simulate("installed-10.32", {{102, {answer}}, {107, {platform::kIdNo}}});
    const auto messages = Messages(r);
    ASSERT_EQ(messages.size(), answer == platform::kIdNo ? 1u : 2u) << "No to 102 is not followed by 105";
    EXPECT_EQ(messages[0]->Get("id"), "102");
    EXPECT_EQ(messages[0]->Get("style"), std::to_string(platform::mb::kYesNo | platform::mb::kIconQuestion));
    EXPECT_EQ(r.verdicts.at(0), GroupVerdict::Install) << "as the passes see it, unasked";
    if (answer == platform::kIdNo) {
      EXPECT_EQ(r.outcome, "refused by the check");
      EXPECT_FALSE(r.passesRan);
      EXPECT_EQ(r.filesReplaced, 0);
    } else {
      EXPECT_EQ(r.outcome, "files replaced");
      EXPECT_TRUE(r.passesRan);
      EXPECT_EQ(r.filesReplaced, 51) << "equal times are replaced";
    }
  }
}

TEST(SimulateSample, Installed1033SaysANewerReleaseIsInstalled) {
  const upkit::SimulateResult r = Simulate("installed-10.33");
  const auto messages = Messages(r);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]->Get("id"), "104");
  EXPECT_EQ(messages[0]->Get("style"), std::to_string(platform::mb::kOk | platform::mb::kIconInformation));
  EXPECT_EQ(messages[1]->Get("id"), "105") << "the run's own message after the check refused";
  EXPECT_EQ(r.verdicts.at(0), GroupVerdict::InstalledIsNewer);
  EXPECT_FALSE(r.passesRan);
  EXPECT_EQ(r.filesReplaced, 0);
}

TEST(SimulateSample, KeyFileOfTheRightVersionButAnotherSizeIsNoUpdatableFile) {
  const upkit::SimulateResult r = Simulate("installed-10.29", {}, [](sim::Machine& m) {
    sim::FsNode* key = m.files.Find("C:\\Program Files (x86)\\Nv\\Varirida\\ZIRAZI9.exe");
    ASSERT_NE(key, nullptr);
    key->data->push_back(0);  // a byte more than release 10.29's key file
  });
  EXPECT_EQ(r.verdicts.at(0), GroupVerdict::NoUpdatableFile);
  const auto messages = Messages(r);
  ASSERT_EQ(messages.size(), 1u) << "a build the list does not know is no case for a message of the check";
  EXPECT_EQ(messages[0]->Get("id"), "105") << "only the run's own";
  EXPECT_FALSE(r.passesRan);
}

TEST(SimulateCommand, JsonTellsEventsAndSummary) {
  const testsupport::ToolRun run = testsupport::RunTool(
      {testsupport::UpkitPath(), "simulate", SampleMachine("installed-10.29").string(), "--json",
       "--package", testsupport::UpdaterImagePath()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& json = run.out;
  EXPECT_EQ(json.rfind("{\"events\":[", 0), 0u);
  EXPECT_NE(json.find("{\"t_ms\":0,\"kind\":\"wait\",\"ms\":500}"), std::string::npos);
  EXPECT_NE(json.find("\"kind\":\"file\",\"path\":\"C:\\\\Program Files (x86)\\\\Nv\\\\Varirida\\\\ZIRAZI9.exe\","
                      "\"replaced\":\"2012-02-24T00:20:00Z\""),
            std::string::npos);
  EXPECT_NE(json.find("\"skipped\":\"not installed, and its group replaces installed files only\""), std::string::npos);
  EXPECT_NE(json.find("\"filesReplaced\":49"), std::string::npos);
  EXPECT_NE(json.find("\"waitMs\":21400"), std::string::npos);
  EXPECT_NE(json.find("\"outcome\":\"files replaced\",\"resume\":false"), std::string::npos);
  EXPECT_NE(json.find("\"restartRequested\":true"), std::string::npos) << "107 took its default, Yes";
  EXPECT_EQ(json.substr(json.size() - 3), "}}\n");
}

TEST(SimulateCommand, AnswersFileAndOutFolder) {
  testsupport::TempFolder temp("simulate");
  const fs::path answers = temp.path() / "answers.ini";
  ASSERT_TRUE(testsupport::WriteText(answers, "[Answers]\r\n102=no\r\n"));
  const fs::path out = temp.path() / "after";
  const testsupport::ToolRun run =
      testsupport::RunTool({testsupport::UpkitPath(), "simulate", SampleMachine("installed-10.32").string(),
                            "--answers", answers.string(), "--out", out.string(), "--package",
                            testsupport::UpdaterImagePath()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("message  id=102"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("answer=No"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("outcome: refused by the check"), std::string::npos) << run.out;
  std::string error;
  EXPECT_TRUE(sim::LoadMachineFolder(out, &error)) << error;

  ASSERT_TRUE(testsupport::WriteText(answers, "[Answers]\r\n102=Maybe\r\n"));
  const testsupport::ToolRun bad = testsupport::RunTool(
      {testsupport::UpkitPath(), "simulate", SampleMachine("installed-10.32").string(), "--answers", answers.string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 2: \"Maybe\" is no button"), std::string::npos) << bad.err;
}

TEST(SimulateCommand, AnswersFiles) {
  struct Case {
    const char* text;
    bool ok;
    upkit::AnswersById answers;
    const char* error;
  };
  const Case cases[] = {
      {"[Answers]\n102=No\n106=Retry, cancel\n", true,
       {{102, {platform::kIdNo}}, {106, {platform::kIdRetry, platform::kIdCancel}}}, ""},
      {"", true, {}, ""},
      {"[Answers]\n107=OK\n", true, {{107, {platform::kIdOk}}}, ""},
      {"[Other]\n102=No\n", false, {}, "line 1: unknown section [Other] (only [Answers])"},
      {"[Answers]\nabc=No\n", false, {}, "line 2: \"abc\" is no string number"},
      {"[Answers]\n102=No,,Yes\n", false, {}, "line 2: \"\" is no button (Yes, No, OK, Retry or Cancel)"},
      {"[Answers]\n102=Ignore\n", false, {}, "line 2: \"Ignore\" is no button (Yes, No, OK, Retry or Cancel)"},
  };
  for (const Case& c : cases) {
    upkit::AnswersById answers;
    std::string error;
    EXPECT_EQ(upkit::ParseAnswers(c.text, &answers, &error), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(answers, c.answers) << c.text;
    else EXPECT_EQ(error, c.error) << c.text;
  }
}

// --- The run sequence around the passes --------------------------------

// Returns text with each line changed by edit, or left out where edit
// gives nothing.
std::string EditLines(const std::string& text,
                      const std::function<std::optional<std::string>(const std::string&)>& edit) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (const std::optional<std::string> line = edit(text.substr(at, end - at))) out += *line + "\n";
    at = end + 1;
  }
  return out;
}

// Returns the files of a machine folder by their path in it, leaving out
// what time alone changes: the clock in machine.ini, and the access times
// (which reading a file moves on) in drive_c.attributes.
std::map<std::string, std::string> FolderContent(const fs::path& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_directory()) {
      content[relative + "/"] = "";
      continue;
    }
    std::string bytes = testsupport::ReadText(entry.path());
    if (relative == "drive_c.attributes") {
      bytes = EditLines(bytes, [](const std::string& line) {
        const std::size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
        if (line.empty() || line[0] == '#' || c == std::string::npos) return line;
        return line.substr(0, b + 1) + "-" + line.substr(c);
      });
    } else if (relative == "machine.ini") {
      bytes = EditLines(bytes, [](const std::string& line) {
        return line.rfind("Clock=", 0) == 0 ? std::string("Clock=") : line;
      });
    }
    content[relative] = bytes;
  }
  return content;
}

// Expects the machine after a run to save to the same folder as the machine
// before it (equipped as the run found it), but for the Lantern window,
// which the run closed, the files the case holds open, and the files
// expected gone (paths from the drive's root, "\\" between names), which
// take their line of attributes and their room on the drive with them.
void ExpectUnchanged(const char* name, sim::Machine& after, const std::vector<std::string>& gone = {}) {
  testsupport::TempFolder temp("unchanged");
  std::string error;
  {
    sim::ScopedMachine scope(after);
    ASSERT_TRUE(sim::SaveMachineFolder(after, temp.path() / "after", &error)) << error;
  }
  {
    std::unique_ptr<sim::ScopedMachine> scope;
    std::unique_ptr<sim::Machine> before =
        upkit::LoadSimulatedMachine(SampleMachine(name), testsupport::UpdaterImage(), &scope, &error);
    ASSERT_TRUE(before) << error;
    ASSERT_TRUE(sim::SaveMachineFolder(*before, temp.path() / "before", &error)) << error;
  }
  auto was = FolderContent(temp.path() / "before");
  auto is = FolderContent(temp.path() / "after");
  for (const std::string& path : gone) {
    std::string hostPath = "drive_c/" + path;
    std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
    EXPECT_TRUE(was.erase(hostPath)) << path << " was there";
    EXPECT_FALSE(is.count(hostPath)) << path << " is gone";
    const std::string ending = " " + path;
    was["drive_c.attributes"] = EditLines(was["drive_c.attributes"], [&](const std::string& line) {
      const bool its = line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
      return its ? std::nullopt : std::optional<std::string>(line);
    });
  }
  // The run asked the Lantern window to close, and it did (the suite opens
  // it again at the next logon): machine.ini no longer lists it. The files
  // a case holds open are the case's, not the sample's.
  for (auto* content : {&was, &is}) {
    std::string section;
    (*content)["machine.ini"] = EditLines((*content)["machine.ini"], [&section](const std::string& line) {
      if (!line.empty() && line[0] == '[') section = line;
      const bool left = section == "[Windows]" || section == "[HeldFiles]";
      return line.empty() || left ? std::nullopt : std::optional<std::string>(line);
    });
  }
  EXPECT_EQ(after.windows.FindTopLevel("NvLantern", nullptr), nullptr);
  if (!gone.empty()) {
    for (auto* content : {&was, &is}) {
      (*content)["machine.ini"] = EditLines((*content)["machine.ini"], [](const std::string& line) {
        return line.rfind("C=", 0) == 0 ? std::string("C=") : line;
      });
    }
  }
  for (const auto& [path, bytes] : was) {
    auto it = is.find(path);
    if (it == is.end()) ADD_FAILURE() << path << " is gone";
    else EXPECT_TRUE(it->second == bytes) << path << " changed";
  }
  for (const auto& [path, bytes] : is)
    if (!was.count(path)) ADD_FAILURE() << path << " is new";
}

// Expects a loaded sample machine to run the suite's service, as its
// machine.ini and the machines' README describe it.
void ExpectSuiteService(sim::Machine& m) {
  const sim::SimService* service = m.services.Find("tnsvcg");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->binaryPath, "C:\\Program Files (x86)\\Common Files\\Nv\\QLXCommon\\tnsvcgen.exe");
  EXPECT_TRUE(service->running);
}

// Another program opens path and keeps it open.
void HoldFile(sim::Machine& m, const char* path) {
  std::uintptr_t handle = 0;
  ASSERT_EQ(m.files.Open(path, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting,
                         platform::kAttrNormal, m.clock.NowFileTime(), /*external=*/true, &handle),
            platform::err::kSuccess)
      << path;
}

TEST(SimulateSequence, RefusedRunsShowThePartsMessagesAndChangeNothing) {
  struct Case {
    const char* name;
    const char* machine;
    upkit::AnswersById answers;
    bool holdKeyFile;  // the suite's main program is running
    std::vector<std::string> messages;
    const char* outcome;
    std::vector<std::string> gone;
  };
  // What the engine itself does when it is made: the resource library that
  // the suite's control library leaves behind goes (and with it its line of
  // attributes and its room on the drive).
  const std::vector<std::string> resourceLibraryGone = {"Program Files (x86)\\Nv\\Varirida\\RAVazodez_res.dll"};
  const Case cases[] = {
      {"not installed", "not-installed", {}, false, {"110"}, "not installed", {}},
      {"a newer release", "installed-10.33", {}, false, {"104", "105"}, "refused by the check", {}},
      {"the same release, not again", "installed-10.32", {{102, {platform::kIdNo}}}, false, {"102"},
       "refused by the check", {}},
      {"a suite file held open", "installed-10.29", {}, true, {"145"}, "files in use", resourceLibraryGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const upkit::SimulateResult r = Simulate(c.machine, c.answers, [&](sim::Machine& m) {
      if (std::string(c.machine) != "not-installed") ExpectSuiteService(m);
      if (c.holdKeyFile) HoldFile(m, "C:\\Program Files (x86)\\Nv\\Varirida\\ZIRAZI9.exe");
    });
    ASSERT_TRUE(r.machine);
    EXPECT_EQ(r.outcome, c.outcome);
    std::string title;
    {
      sim::ScopedMachine scope(*r.machine);
      title = package::ProgramString(103);
    }
    std::vector<std::string> ids;
    for (const sim::Event* e : Messages(r)) {
      ids.push_back(e->Get("id"));
      EXPECT_EQ(e->Get("caption"), title) << e->Text();
    }
    EXPECT_EQ(ids, c.messages);
    EXPECT_EQ(r.filesReplaced, 0);
    if (std::string(c.machine) != "not-installed") {
      ASSERT_EQ(r.machine->services.All().size(), 1u) << "the service is there again";
      EXPECT_EQ(r.machine->services.All()[0].name, "tnsvcg");
    }
    ExpectUnchanged(c.machine, *r.machine, c.gone);
  }
}

TEST(SimulateSequence, NotInstalledIsMessage110AndNothingElse) {
  const upkit::SimulateResult r = Simulate("not-installed");
  const auto messages = Messages(r);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->Get("id"), "110");
  EXPECT_EQ(messages[0]->Get("style"), std::to_string(platform::mb::kOk | platform::mb::kIconInformation));
  for (const sim::Event& e : r.events)
    EXPECT_TRUE(e.kind == sim::event::kMessage || e.kind == sim::event::kDialog || e.kind == sim::event::kUser)
        << "no program started, no wait, nothing changed: " << e.kind << " " << e.Text();
  EXPECT_EQ(r.outcome, "not installed");
}

TEST(SimulateSequence, HeldFileIsFoundByThePrecheckAndTheServiceComesBack) {
  const upkit::SimulateResult r = Simulate("installed-10.29", {}, [](sim::Machine& m) {
    ExpectSuiteService(m);
    HoldFile(m, "C:\\Program Files (x86)\\Common Files\\Nv\\SharedLib\\YomiConv.dll");
  });
  EXPECT_EQ(r.outcome, "files in use");
  std::vector<std::string> story;
  for (const sim::Event& e : r.events) {
    if (e.kind == sim::event::kStart) story.push_back("start " + e.Get("parameters"));
    if (e.kind == sim::event::kMessage) story.push_back("message " + e.Get("id") + " " + e.Get("style"));
    if (e.kind == sim::event::kService) story.push_back("service " + e.Get("action"));
  }
  const std::string exclamation = std::to_string(platform::mb::kOk | platform::mb::kIconExclamation);
  // The service goes (three seconds after its removal began), the precheck
  // objects, the full check without lock tests passes: message 145, and the
  // service is installed again.
  EXPECT_EQ(story, (std::vector<std::string>{"start -D", "service removed", "message 145 " + exclamation,
                                             "start ", "service installed"}));
}

TEST(SimulateSequence, ReplacedFilesEndWithTheUninstallEntryTheServiceAndTheRestartQuestion) {
  const upkit::SimulateResult r = Simulate("installed-10.29", {{107, {platform::kIdNo}}});
  EXPECT_EQ(r.outcome, "files replaced");
  EXPECT_FALSE(r.restartRequested);
  EXPECT_FALSE(r.machine->restartRequest);
  // After the last replaced file: the entry, the service, a pause, the question.
  std::vector<std::string> story;
  bool afterPass = false;
  for (const sim::Event& e : r.events) {
    if (e.kind == sim::event::kFile && e.Field("replaced")) {
      afterPass = true;
      story.clear();
      continue;
    }
    if (!afterPass) continue;
    if (e.kind == sim::event::kRegistry && e.Get("value") == "FilterData") {
      // The merits of the machine's filter registrations, told as one step.
      if (story.empty() || story.back().rfind("merits ", 0) != 0) story.push_back("merits 0");
      story.back() = "merits " + std::to_string(std::stoi(story.back().substr(7)) + 1);
      continue;
    }
    if (e.kind == sim::event::kRegistry) story.push_back(e.Get("value") + "=" + e.Get("data"));
    if (e.kind == sim::event::kStart) story.push_back("start " + e.Get("parameters"));
    if (e.kind == sim::event::kWait && e.Get("ms") != "100") story.push_back("wait " + e.Get("ms"));
    if (e.kind == sim::event::kMessage) story.push_back("message " + e.Get("id"));
  }
  // The merits of the 21 filter registrations are written before the
  // question and once more after it.
  EXPECT_EQ(story, (std::vector<std::string>{"DisplayName=Nv's Varirida 10.32 (Update)",
                                             "DisplayVersion=10.32.000", "start ", "wait 500", "wait 500",
                                             "merits 21", "message 107", "merits 21"}));
  EXPECT_EQ(r.machine->services.All().size(), 1u) << "installed again";
}

}  // namespace

namespace {

// --- The whole program: a resumed start, a restart and what follows it ----

TEST(SimulateProgram, AResumedStartRunsWithoutAClickAndAsksNoQuestion) {
  upkit::SimulateOptions options;
  options.machineFolder = SampleMachine("installed-10.32");
  options.program = testsupport::UpdaterImage();
  options.answers = {{107, {platform::kIdNo}}};
  options.resume = true;
  const upkit::SimulateResult r = upkit::SimulateRun(options);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.resume);
  std::vector<std::string> ids;
  for (const sim::Event* e : Messages(r)) ids.push_back(e->Get("id"));
  EXPECT_EQ(ids, std::vector<std::string>{"107"}) << "no question 102 in a resumed run";
  for (const sim::Event& e : r.events) EXPECT_NE(e.kind, sim::event::kUser) << e.Text();
  EXPECT_EQ(r.outcome, "files replaced");
  EXPECT_EQ(r.filesReplaced, 51);
  EXPECT_FALSE(r.restartRequested);
}

TEST(SimulateProgram, ARestartIsFollowedWhenAskedAndTheUpdaterRunsAgainWhenTheMachineStartsIt) {
  // A machine that starts the updater once more at its next start, resumed.
  auto prepare = [](sim::Machine& m) {
    platform::KeyHandle key;
    ASSERT_EQ(platform::RegCreateKeyExA(platform::kHkeyLocalMachine,
                                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                                        platform::kKeyAllAccess, &key, nullptr),
              platform::err::kSuccess);
    const std::string command = m.programPath + " /r";
    ASSERT_EQ(platform::RegSetValueExA(key.Get(), "VariridaAgain", platform::kRegSz, command.c_str(),
                                       static_cast<platform::Dword>(command.size() + 1)),
              platform::err::kSuccess);
  };
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "--restart" : "without --restart");
    upkit::SimulateOptions options;
    options.machineFolder = SampleMachine("installed-10.29");
    options.program = testsupport::UpdaterImage();
    options.answers = {{107, {platform::kIdYes, platform::kIdNo}}};
    options.prepare = prepare;
    options.followRestart = follow;
    const upkit::SimulateResult r = upkit::SimulateRun(options);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.restartRequested);
    EXPECT_EQ(r.restarted, follow);
    EXPECT_EQ(r.afterRestart.empty(), !follow);
    int questions = 0, opened = 0;
    for (const sim::Event& e : r.afterRestart) {
      if (e.kind == sim::event::kMessage && e.Get("id") == "107") ++questions;
      if (e.kind == sim::event::kDialog && e.Get("dialog") == "102" && e.Get("action") == "opened") ++opened;
    }
    if (!follow) continue;
    ASSERT_FALSE(r.afterRestart.empty());
    EXPECT_EQ(r.afterRestart.front().kind, sim::event::kRestart);
    EXPECT_EQ(opened, 1) << "the updater started again by the machine";
    EXPECT_EQ(questions, 1) << "its resumed run updates the same release again, unasked, and asks 107";
    EXPECT_FALSE(r.machine->restartRequest) << "answered No the second time";
  }
}

}  // namespace
