// `upkit simulate` on the sample machines: what the engine does to each, as
// the transcript tells it, and the command's own interface (answers file,
// --out, --json).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "install/update_engine.h"
#include "package/profile_reader.h"
#include "package/update_list.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/profile_file.h"
#include "platform/ui.h"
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
  EXPECT_TRUE(Messages(r).empty());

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
  EXPECT_EQ(r.waitMs, 100u * filesOfApplicableGroups + 100u * 49);
  EXPECT_EQ(r.durationMs, r.waitMs) << "nothing else moves the clock";
}

TEST(SimulateSample, Installed1032AsksTheSameVersionQuestionOnce) {
  for (const int answer : {platform::kIdNo, platform::kIdYes}) {
    SCOPED_TRACE(answer == platform::kIdNo ? "No" : "Yes");
    const upkit::SimulateResult r = Simulate("installed-10.32", {{102, {answer}}});
    const auto messages = Messages(r);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->Get("id"), "102");
    EXPECT_EQ(messages[0]->Get("style"), std::to_string(platform::mb::kYesNo | platform::mb::kIconQuestion));
    if (answer == platform::kIdNo) {
      EXPECT_EQ(r.verdicts.at(0), GroupVerdict::UserDeclined);
      EXPECT_FALSE(r.passesRan);
      EXPECT_EQ(r.filesReplaced, 0);
    } else {
      EXPECT_EQ(r.verdicts.at(0), GroupVerdict::Install);
      EXPECT_TRUE(r.passesRan);
      EXPECT_EQ(r.filesReplaced, 51) << "equal times are replaced";
    }
  }
}

TEST(SimulateSample, Installed1033SaysANewerReleaseIsInstalled) {
  const upkit::SimulateResult r = Simulate("installed-10.33");
  const auto messages = Messages(r);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->Get("id"), "104");
  EXPECT_EQ(messages[0]->Get("style"), std::to_string(platform::mb::kOk | platform::mb::kIconInformation));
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
  EXPECT_TRUE(Messages(r).empty()) << "a build the list does not know is no case for a message";
  EXPECT_FALSE(r.passesRan);
}

TEST(SimulateCommand, JsonTellsEventsAndSummary) {
  const testsupport::ToolRun run = testsupport::RunTool(
      {testsupport::UpkitPath(), "simulate", SampleMachine("installed-10.29").string(), "--json",
       "--package", testsupport::UpdaterImagePath()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& json = run.out;
  EXPECT_EQ(json.rfind("{\"events\":[", 0), 0u);
  EXPECT_NE(json.find("{\"t_ms\":0,\"kind\":\"wait\",\"ms\":100}"), std::string::npos);
  EXPECT_NE(json.find("\"kind\":\"file\",\"path\":\"C:\\\\Program Files (x86)\\\\Nv\\\\Varirida\\\\ZIRAZI9.exe\","
                      "\"replaced\":\"2012-02-24T00:20:00Z\""),
            std::string::npos);
  EXPECT_NE(json.find("\"skipped\":\"not installed, and its group replaces installed files only\""), std::string::npos);
  EXPECT_NE(json.find("\"filesReplaced\":49"), std::string::npos);
  EXPECT_NE(json.find("\"waitMs\":10000"), std::string::npos);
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
  EXPECT_NE(run.out.find("group 0: UserDeclined"), std::string::npos) << run.out;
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

}  // namespace
