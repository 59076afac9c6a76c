// `upkit inspect` run as a process on images built here: its listing, its
// JSON, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unit/pe_fixture.h"

#include "tests/support/host_process.h"

namespace {

namespace fs = std::filesystem;
using pe_fixture::BytesOf;
using pe_fixture::Id;
using pe_fixture::Name;

using Outcome = testsupport::ToolRun;

// Runs the built upkit as a child process on files written into a temporary folder for this
// process.
class UpkitInspect : public testing::Test {
 protected:
  void SetUp() override {
#ifndef UPD_UPKIT
    // Without the path the test is skipped rather than failed. dir_ then stays empty, which
    // TearDown checks before removing anything.
    GTEST_SKIP() << "UPD_UPKIT (the path of the built upkit) is not defined for this build";
#else
    upkit_ = UPD_UPKIT;
    ASSERT_TRUE(fs::exists(upkit_)) << upkit_ << " has not been built";
    // The process id in the name keeps concurrent test processes apart. Within one process, each
    // test recreates the same folder and TearDown removes it.
    dir_ = fs::temp_directory_path() / ("upkit_inspect_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
#endif
  }
  void TearDown() override {
    std::error_code ec;
    // Removal errors are collected in ec and ignored, so cleanup cannot fail a test.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = dir_ / name;
    // The stream is a temporary destroyed at the end of this statement. The file is therefore
    // flushed and closed before its path is returned for upkit to read.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Runs upkit with args.
  Outcome Upkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv{upkit_};
    argv.insert(argv.end(), args.begin(), args.end());
    // argv starts with the upkit path, followed by the given arguments; RunTool gives back the
    // exit status and both output streams.
    return testsupport::RunTool(argv);
  }

  std::string upkit_;
  fs::path dir_;
};

// Three FILES payloads starting with the SZDD magic: a complete header plus one byte (16 bytes), a
// complete header with mode B (14 bytes), and a header cut short (9 bytes). The SIZE column of the
// listing shows these counts.
const std::vector<uint8_t> kSzdd = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 0x39, 0x30, 0, 0, 0xFF, 'x'};
const std::vector<uint8_t> kSzddModeB = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'B', 0, 5, 0, 0, 0};
const std::vector<uint8_t> kSzddMagicOnly = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};

// Nine resources covering each note case: SZDD variants, plain text, an empty payload, a name with
// quote, backslash and tab, a non-ASCII name, a numeric type with a known name (16) and one
// without (300).
pe_fixture::Built Sample() {
  return pe_fixture::BuildWithResources({
      {Name(u"FILES"), Name(u"0101.BIN"), 0x0411, kSzdd, 0},
      {Name(u"FILES"), Name(u"0102.BIN"), 0x0411, kSzddModeB, 0},
      {Name(u"FILES"), Name(u"0103.BIN"), 0x0411, kSzddMagicOnly, 0},
      {Name(u"FILES"), Name(u"UPLIST.INI"), 0x0411, BytesOf("[Update]\r\n"), 0},
      {Name(u"FILES"), Name(u"EMPTY"), 0x0411, {}, 0},
      {Name(u"OTHER"), Name(u"A\"B\\C\tD"), 0x0409, BytesOf(std::string_view("SZDD\x88\xf0\x27\x33" "A\0\1\0\0\0", 14)), 1252},
      {Name(u"OTHER"), Name(u"更新"), 0, BytesOf("x"), 0},
      {Id(16), Id(1), 0x0411, std::vector<uint8_t>(120, 0), 0},
      {Id(300), Id(7), 0x0411, BytesOf("custom"), 0},
  });
}

TEST_F(UpkitInspect, ListsEveryResource) {
  fs::path image = Write("sample.exe", Sample().bytes);
  Outcome run = Upkit({"inspect", image.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Types and names in directory order; only FILES resources get a note.
  const std::string expected =
      image.string() + ": PE32 i386 executable, 9 resources\n"
      "TYPE        NAME            LANG    CODEPAGE  SIZE  NOTE\n"
      "\"FILES\"     \"0101.BIN\"      0x0411         0    16  SZDD, expands to 12345 bytes\n"
      "\"FILES\"     \"0102.BIN\"      0x0411         0    14  SZDD, unknown mode B\n"
      "\"FILES\"     \"0103.BIN\"      0x0411         0     9  SZDD header cut short\n"
      "\"FILES\"     \"EMPTY\"         0x0411         0     0  plain\n"
      "\"FILES\"     \"UPLIST.INI\"    0x0411         0    10  plain\n"
      "\"OTHER\"     \"A\\\"B\\\\C\\x09D\"  0x0409      1252    14\n"
      // Each of the two kanji takes two columns.
      "\"OTHER\"     \"更新\"          0x0000         0     1\n"
      "RT_VERSION  1               0x0411         0   120\n"
      "300         7               0x0411         0     6\n";
  // The OTHER resource named with quote, backslash and tab starts with the SZDD magic yet gets no
  // note, so only its type decides whether the payload is examined. EMPTY is listed before
  // UPLIST.INI although it was added after it, and named types come before numeric ones.
  EXPECT_EQ(run.out, expected);
}

TEST_F(UpkitInspect, PrintsJson) {
  fs::path image = Write("sample.exe", Sample().bytes);
  Outcome run = Upkit({"inspect", "--json", image.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string expected =
      "[\n"
      "  {\"type\": \"FILES\", \"name\": \"0101.BIN\", \"language\": 1041, \"codePage\": 0, \"size\": 16, "
      "\"szdd\": true, \"szddMode\": \"A\", \"expandedSize\": 12345},\n"
      "  {\"type\": \"FILES\", \"name\": \"0102.BIN\", \"language\": 1041, \"codePage\": 0, \"size\": 14, "
      "\"szdd\": true, \"szddMode\": \"B\", \"expandedSize\": 5},\n"
      "  {\"type\": \"FILES\", \"name\": \"0103.BIN\", \"language\": 1041, \"codePage\": 0, \"size\": 9, "
      "\"szdd\": true, \"szddTruncated\": true},\n"
      "  {\"type\": \"FILES\", \"name\": \"EMPTY\", \"language\": 1041, \"codePage\": 0, \"size\": 0, \"szdd\": false},\n"
      "  {\"type\": \"FILES\", \"name\": \"UPLIST.INI\", \"language\": 1041, \"codePage\": 0, \"size\": 10, "
      "\"szdd\": false},\n"
      "  {\"type\": \"OTHER\", \"name\": \"A\\\"B\\\\C\\tD\", \"language\": 1033, \"codePage\": 1252, \"size\": 14},\n"
      "  {\"type\": \"OTHER\", \"name\": \"更新\", \"language\": 0, \"codePage\": 0, \"size\": 1},\n"
      "  {\"type\": 16, \"typeName\": \"RT_VERSION\", \"name\": 1, \"language\": 1041, \"codePage\": 0, \"size\": 120},\n"
      "  {\"type\": 300, \"name\": 7, \"language\": 1041, \"codePage\": 0, \"size\": 6}\n"
      "]\n";
  // Languages appear in decimal, so 0x0411 is 1041 and 0x0409 is 1033. The tab is escaped as \t
  // where the listing wrote \x09. typeName appears only for a numeric type with a known name, and
  // szdd fields only for FILES entries.
  EXPECT_EQ(run.out, expected);

  // An image without resources gives an empty array, and --json is accepted after the file as well
  // as before it.
  fs::path bare = Write("bare.exe", pe_fixture::BuildWithResources({}).bytes);
  run = Upkit({"inspect", bare.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[]\n");
}

TEST_F(UpkitInspect, RefusesWhatItCannotRead) {
  std::vector<uint8_t> truncated = Sample().bytes;
  // Dropping one byte leaves the headers intact but makes the section data overrun the file, which
  // is an error distinct from a file that is not PE.
  truncated.resize(truncated.size() - 1);
  fs::path notPe = Write("notes.txt", BytesOf("just text, not an image\n"));
  fs::path cut = Write("cut.exe", truncated);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // the whole of stderr
  };
  const Case cases[] = {
      {"not a PE file", {"inspect", notPe.string()},
       "upkit: inspect: " + notPe.string() + ": not an executable (no MZ header)\n"},
      {"damaged image", {"inspect", cut.string(), "--json"},
       "upkit: inspect: " + cut.string() + ": section data runs past the end of the file\n"},
      {"missing file", {"inspect", (dir_ / "absent.exe").string()},
       "upkit: inspect: " + (dir_ / "absent.exe").string() + ": cannot open: No such file or directory\n"},
      {"a directory", {"inspect", dir_.string()}, "upkit: inspect: " + dir_.string() + ": is a directory\n"},
      {"no file", {"inspect"}, "upkit: inspect: usage: upkit inspect FILE [--json]\n"},
      {"two files", {"inspect", notPe.string(), cut.string()}, "upkit: inspect: usage: upkit inspect FILE [--json]\n"},
      {"unknown option", {"inspect", "--xml", cut.string()},
       "upkit: inspect: unknown option '--xml'\nupkit: inspect: usage: upkit inspect FILE [--json]\n"},
  };
  // Every refusal exits with status 2 and writes nothing to stdout. stderr must match exactly, so
  // an unknown option prints its own line followed by the usage line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = Upkit(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
