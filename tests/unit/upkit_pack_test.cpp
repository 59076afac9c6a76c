// `upkit pack` on small source folders: what it writes, what it fills in,
// what it refuses (leaving the output as it was), and that the same source
// always gives the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/szdd.h"
#include "tests/support/sample_package.h"
#include "tools/upkit/pack.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// 2012-02-24 00:20:00 UTC, the FILETIME PathTimeH 30208650 / PathTimeL 193689600.
constexpr int64_t kSampleTime = 1330042800;

void SetTime(const fs::path& p, int64_t seconds, long nanoseconds = 0) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::string Expand(const std::string& szdd) {
  auto e = formats::szdd::Expand(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(szdd.data()), szdd.size()),
                                 formats::szdd::Policy::kStrict);
  EXPECT_TRUE(e.result.accepted);
  return std::string(e.bytes.begin(), e.bytes.end());
}

// A source folder with one group of two files, written with LF line ends
// and a byte-order mark, the way editors leave them.
class PackTest : public testing::Test {
 public:  // the refusal table's lambdas spoil the source through these
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    src_ = folder_.path() / "src";
    out_ = folder_.path() / "out";
    fs::create_directories(src_ / "files" / "group0");
    list_ =
        "\xEF\xBB\xBF[General]\n"
        "Group=1\n"
        "KeyPath=\n"
        "KeyFile=\n"
        "\n"
        "[Group0]\n"
        "Name=General\n"
        "Files=2\n"
        "Path0=C:\\build\\readme.txt\n"
        "Path1=C:\\build\\data\\table.dat\n"
        "PathTimeL1=4106621440\n"
        "PathTimeH1=30208650\n";
    Write("uplist.ini", list_);
    Write("history.txt", "\xEF\xBB\xBFNv's Varirida 10.32 アップデータ\n\n・表示の不具合を修正しました。\n");
    Write("files/group0/readme.txt", "read me\r\n");
    Write("files/group0/table.dat", std::string("\x00\x01\x02\x03", 4) + std::string(5000, 'x'));
    SetTime(src_ / "files/group0/readme.txt", kSampleTime);
  }

  void Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((src_ / relative).parent_path());
    ASSERT_TRUE(WriteText(src_ / relative, bytes)) << relative;
  }

  upkit::PackOutcome Pack(int jobs = 2, std::function<void(const upkit::PackProgress&)> progress = {}) {
    upkit::PackOptions options;
    options.jobs = jobs;
    options.progress = std::move(progress);
    upkit::PackOutcome outcome;
    upkit::PackPackage(src_, out_, options, &outcome);
    return outcome;
  }

  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out_, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_{"pack-test"};
  fs::path src_, out_;
  std::string list_;
};

TEST_F(PackTest, WritesTheFolderTheBuildEmbeds) {
  const upkit::PackOutcome outcome = Pack();
  ASSERT_TRUE(outcome.errors.empty()) << ::testing::PrintToString(outcome.errors);
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"0000.BIN", "0001.BIN", "MSG.TXT", "UPLIST.INI", "package.rc",
                                                   "package.stamp"}));
  EXPECT_EQ(outcome.written, 6);
  // The list as packed: CR LF, no byte-order mark, lines kept as written, the
  // missing time filled in right after its path from the file's time.
  EXPECT_EQ(ReadText(out_ / "UPLIST.INI"),
            "[General]\r\nGroup=1\r\nKeyPath=\r\nKeyFile=\r\n\r\n[Group0]\r\nName=General\r\nFiles=2\r\n"
            "Path0=C:\\build\\readme.txt\r\nPathTimeL0=193689600\r\nPathTimeH0=30208650\r\n"
            "Path1=C:\\build\\data\\table.dat\r\nPathTimeL1=4106621440\r\nPathTimeH1=30208650\r\n");
  EXPECT_EQ(ReadText(out_ / "MSG.TXT"),
            "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e\r\n\r\n"
            "\x81\x45\x95\x5c\x8e\xa6\x82\xcc\x95\x73\x8b\xef\x8d\x87\x82\xf0\x8f\x43\x90\xb3\x82\xb5\x82\xdc"
            "\x82\xb5\x82\xbd\x81\x42\r\n");
  EXPECT_EQ(Expand(ReadText(out_ / "0000.BIN")), "read me\r\n");
  EXPECT_EQ(Expand(ReadText(out_ / "0001.BIN")), ReadText(src_ / "files/group0/table.dat"));
  const std::string payload = ReadText(out_ / "0001.BIN");
  EXPECT_EQ(payload[8], 'A');
  EXPECT_EQ(payload[9], '\0');
  const std::string dir = fs::absolute(out_).lexically_normal().generic_string();
  EXPECT_EQ(ReadText(out_ / "package.rc"),
            "// The FILES resources of the update package, made by upkit pack: do not edit.\n"
            "LANGUAGE 0x11, 0x1\n"
            "\"UPLIST.INI\" FILES \"" + dir + "/UPLIST.INI\"\nLANGUAGE 0x11, 0x1\n"
            "\"MSG.TXT\" FILES \"" + dir + "/MSG.TXT\"\nLANGUAGE 0x11, 0x1\n"
            "\"0000.BIN\" FILES \"" + dir + "/0000.BIN\"\nLANGUAGE 0x11, 0x1\n"
            "\"0001.BIN\" FILES \"" + dir + "/0001.BIN\"\nLANGUAGE 0x11, 0x1\n");
}

TEST_F(PackTest, FileTimesAreWindowsFileTimes) {
  struct Case {
    int64_t seconds;
    long nanoseconds;
    uint64_t fileTime;
  };
  const Case cases[] = {
      {kSampleTime, 0, (uint64_t{30208650} << 32) | 193689600u},
      {0, 0, 116444736000000000ull},            // 1970-01-01
      {0, 123456789, 116444736001234567ull},    // sub-second parts in 100 ns units
      {-31536000, 0, 116129376000000000ull},    // 1969-01-01, before the Unix epoch
  };
  for (const Case& c : cases) {
    SetTime(src_ / "files/group0/readme.txt", c.seconds, c.nanoseconds);
    uint64_t fileTime = 1;
    ASSERT_TRUE(upkit::LastWriteFileTime(src_ / "files/group0/readme.txt", &fileTime)) << c.seconds;
    EXPECT_EQ(fileTime, c.fileTime) << c.seconds;
  }
  uint64_t fileTime = 0;
  EXPECT_FALSE(upkit::LastWriteFileTime(src_ / "files/group0/absent.txt", &fileTime));
}

struct Refusal {
  const char* what;
  std::function<void(PackTest&)> spoil;
  std::string error;  // the first error line
};

TEST_F(PackTest, RefusesAndLeavesTheOutputAsItWas) {
  // The output folder already holds an earlier package: it must survive.
  fs::create_directories(out_);
  ASSERT_TRUE(WriteText(out_ / "0000.BIN", "earlier"));
  const std::string pristine = list_;
  const Refusal refusals[] = {
      {"no list", [](PackTest& t) { fs::remove(t.src_ / "uplist.ini"); }, "uplist.ini: missing or unreadable"},
      {"no history", [](PackTest& t) { fs::remove(t.src_ / "history.txt"); }, "history.txt: missing or unreadable"},
      {"empty history", [](PackTest& t) { t.Write("history.txt", ""); },
       "history.txt: empty (the updater would show nothing)"},
      {"history character without Shift-JIS",
       [](PackTest& t) { t.Write("history.txt", "10.32\n\xE2\x80\xBE caf\xC3\xA9\n"); },
       "history.txt: line 2: column 1: U+203E has no Shift-JIS (code page 932) form"},
      {"history with a zero byte", [](PackTest& t) { t.Write("history.txt", std::string("a\nb\0c\n", 6)); },
       "history.txt: line 2: a zero byte, which would end the text there"},
      {"list character without Shift-JIS",
       [&](PackTest& t) { t.Write("uplist.ini", pristine + "Note=\xC2\xA5" "100\n"); },
       "uplist.ini: line 13: column 6: U+00A5 has no Shift-JIS (code page 932) form"},
      {"no groups", [&](PackTest& t) { t.Write("uplist.ini", "[General]\nGroup=0\n"); },
       "uplist.ini: [General] needs Group, a number of groups from 1 to 1000"},
      {"file missing", [](PackTest& t) { fs::remove(t.src_ / "files/group0/table.dat"); },
       "files/group0/table.dat: missing, named by Path1 of group 0"},
      {"file named in other letter case",
       [](PackTest& t) { fs::rename(t.src_ / "files/group0/table.dat", t.src_ / "files/group0/TABLE.DAT"); },
       "files/group0/table.dat: missing, named by Path1 of group 0 (there is TABLE.DAT; names match in letter case)"},
      {"file nothing names", [](PackTest& t) { t.Write("files/group0/old.txt", "old"); },
       "files/group0/old.txt: no list entry names this file"},
      {"path without a name",
       [&](PackTest& t) {
         std::string l = pristine;
         l.replace(l.find("C:\\build\\readme.txt"), 19, "readme.txt");
         t.Write("uplist.ini", l);
       },
       "uplist.ini: group 0 file 0 (0000.BIN): Path0=\"readme.txt\" gives no file name"},
      {"path leading out of the folder",
       [&](PackTest& t) {
         std::string l = pristine;
         l.replace(l.find("C:\\build\\readme.txt"), 19, "C:\\build\\../../readme.txt");
         t.Write("uplist.ini", l);
         t.Write("readme.txt", "outside");
       },
       "uplist.ini: group 0 file 0 (0000.BIN): Path0=\"C:\\build\\../../readme.txt\" ends in a name Windows does "
       "not allow"},
      {"path missing",
       [&](PackTest& t) {
         std::string l = pristine;
         l.erase(l.find("Path0="), std::string("Path0=C:\\build\\readme.txt\n").size());
         t.Write("uplist.ini", l);
       },
       "uplist.ini: group 0 file 0 (0000.BIN): Path0 missing"},
      {"one time half", [&](PackTest& t) { t.Write("uplist.ini", pristine + "PathTimeL0=5\n"); },
       "uplist.ini: group 0 file 0 (0000.BIN): PathTimeL0 and PathTimeH0 come together or not at all"},
      {"a finding of verify", [&](PackTest& t) { t.Write("uplist.ini", pristine + "name=again\n"); },
       "uplist.ini: line 13: key name appears again in [Group0] (first on line 7)"},
  };
  for (const Refusal& r : refusals) {
    fs::remove_all(src_);
    SetUp();  // a fresh, sound source
    r.spoil(*this);
    const upkit::PackOutcome outcome = Pack();
    ASSERT_FALSE(outcome.errors.empty()) << r.what;
    EXPECT_EQ(outcome.errors.front(), r.error) << r.what;
    EXPECT_EQ(OutNames(), std::vector<std::string>{"0000.BIN"}) << r.what;
    EXPECT_EQ(ReadText(out_ / "0000.BIN"), "earlier") << r.what;
  }
}

TEST_F(PackTest, UnchangedSourceRewritesNothingAndStalePayloadsGo) {
  ASSERT_TRUE(Pack().errors.empty());
  const auto stampTime = fs::last_write_time(out_ / "package.stamp");
  upkit::PackOutcome again = Pack();
  ASSERT_TRUE(again.errors.empty());
  EXPECT_EQ(again.written, 0);
  EXPECT_EQ(again.unchanged, 6);
  EXPECT_EQ(fs::last_write_time(out_ / "package.stamp"), stampTime);

  // One file changes: its payload, and the stamp that stands for it.
  Write("files/group0/table.dat", "new table");
  again = Pack();
  ASSERT_TRUE(again.errors.empty());
  EXPECT_EQ(again.written, 2);
  EXPECT_EQ(Expand(ReadText(out_ / "0001.BIN")), "new table");

  // The list loses a file: its payload leaves the folder.
  std::string shorter = list_;
  shorter.replace(shorter.find("Files=2"), 7, "Files=1");
  shorter.erase(shorter.find("Path1="));
  Write("uplist.ini", shorter);
  fs::remove(src_ / "files/group0/table.dat");
  again = Pack();
  ASSERT_TRUE(again.errors.empty()) << ::testing::PrintToString(again.errors);
  EXPECT_EQ(again.removed, 1);
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"0000.BIN", "MSG.TXT", "UPLIST.INI", "package.rc", "package.stamp"}));
}

TEST_F(PackTest, OneOrTwoWorkersGiveTheSameBytesAndReportInListOrder) {
  for (int i = 0; i < 6; ++i) Write("files/group0/f" + std::to_string(i) + ".bin", std::string(1000 * (6 - i), 'a' + i));
  std::string l = list_;
  l.replace(l.find("Files=2"), 7, "Files=8");
  for (int i = 0; i < 6; ++i) l += "Path" + std::to_string(i + 2) + "=C:\\b\\f" + std::to_string(i) + ".bin\n";
  Write("uplist.ini", l);

  std::vector<int> order;
  ASSERT_TRUE(Pack(2, [&](const upkit::PackProgress& p) {
                order.push_back(p.done);
                EXPECT_EQ(p.total, 8);
                EXPECT_EQ(p.entry->file, p.done - 1);
              }).errors.empty());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::vector<std::string> twoWorkers;
  for (const std::string& name : OutNames()) twoWorkers.push_back(ReadText(out_ / name));
  fs::remove_all(out_);
  ASSERT_TRUE(Pack(1).errors.empty());
  std::vector<std::string> oneWorker;
  for (const std::string& name : OutNames()) oneWorker.push_back(ReadText(out_ / name));
  EXPECT_EQ(oneWorker, twoWorkers);
}

TEST_F(PackTest, CommandIsSilentOffATerminalAndSaysWhyItFails) {
  const std::string upkit = testsupport::UpkitPath();
  testsupport::ToolRun run = testsupport::RunTool({upkit, "pack", src_.string(), "-o", out_.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  fs::remove(src_ / "files/group0/readme.txt");
  run = testsupport::RunTool({upkit, "pack", src_.string(), "-o", out_.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "upkit: pack: files/group0/readme.txt: missing, named by Path0 of group 0\n"
                     "upkit: pack: nothing written to " + out_.string() + "\n");

  const std::vector<std::vector<std::string>> usage = {
      {upkit, "pack"},
      {upkit, "pack", src_.string()},
      {upkit, "pack", src_.string(), "-o"},
      {upkit, "pack", src_.string(), "-o", out_.string(), "-j", "0"},
      {upkit, "pack", src_.string(), "-o", out_.string(), "--fast"},
      {upkit, "pack", (src_ / "uplist.ini").string(), "-o", out_.string()},
  };
  for (const auto& args : usage) EXPECT_EQ(testsupport::RunTool(args).status, 2) << args.back();
}

}  // namespace
