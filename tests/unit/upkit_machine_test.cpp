// `upkit machine` run as a process on the sample machine folders and on a
// broken one: its summary, its plan for machine-to-wine.sh, the registry it
// hands to Wine, and its exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/host_process.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testsupport::ToolRun;

// Like UpkitInspect but with no skip: this file needs both UPD_UPKIT and UPD_SOURCE_DIR defined to
// compile.
class UpkitMachine : public testing::Test {
 protected:
  void SetUp() override {
    upkit_ = UPD_UPKIT;
    ASSERT_TRUE(fs::exists(upkit_)) << upkit_ << " has not been built";
    dir_ = fs::temp_directory_path() / ("upkit_machine_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Errors are ignored through ec, since a test may leave the folder empty.
    fs::remove_all(dir_, ec);
  }

  // Path of a checked-in sample machine folder under tests/fixtures/machines.
  static std::string Sample(const char* name) {
    return (fs::path(UPD_SOURCE_DIR) / "tests" / "fixtures" / "machines" / name).string();
  }

  // Runs upkit with args.
  Outcome Upkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv{upkit_};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunTool(argv);
  }

  std::string upkit_;
  fs::path dir_;
};

TEST_F(UpkitMachine, ShowSummarisesTheMachine) {
  const Outcome run = Upkit({"machine", "show", Sample("small32")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each line is searched for anywhere in the output, so line order and extra lines do not matter.
  // Windows NT 5.1 is reported as Wine's winxp.
  for (const char* line : {
           "os: Windows NT 5.1 build 2600 \"Service Pack 3\", SP 3.0, suite 0x0100, product type 1, 32-bit"
           " (Wine: winxp)\n",
           // Three files of drive_c and the machine's kernel32.dll, lz32.dll and
           // Regsvr32.exe; four folders of drive_c and the machine's drivers and Temp.
           "drive C: 21474836480 bytes free, 6 files, 7 folders\n",
           "registry: 6 keys, 7 values\n",
           "command line: \"C:\\VariridaUpdate.exe\"\n",
           "clock: 2026-01-05T09:00:00Z\n",
           "message box answers: yes,no\n",
           "services: none\n",
           "windows: none\n",
           "programs: none besides Regsvr32.exe\n",
           "held files: none\n",
       })
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_F(UpkitMachine, ShowListsTheSuitesServiceWindowAndPrograms) {
  const fs::path sample = fs::path(UPD_SOURCE_DIR) / "samples" / "machines" / "installed-10.29";
  // This sample's drive_c is generated by the build, so its absence fails here with the command to
  // run.
  ASSERT_TRUE(fs::exists(sample / "drive_c")) << "run `make` to make the sample machines' drive_c/";
  const Outcome run = Upkit({"machine", "show", sample.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string common = "C:\\Program Files (x86)\\Common Files\\Nv\\QLXCommon\\";
  const std::string suite = "C:\\Program Files (x86)\\Nv\\Varirida\\";
  for (const std::string& line : {
           "service tnsvcg: " + common + "tnsvcgen.exe, running\n",
           "window NvLantern \"\": of " + suite + "NvLantern.exe, closes 1200 ms after WM_CLOSE\n",
           "program " + common +
               "GenSvcSetup.exe: GenSvcSetup | binary= | install=1000 | remove=3000 | run=500 | service=tnsvcg\n",
           "program " + suite + "NvLantern.exe: Lantern | close=1200 | run=0 | title=\n",
           "program " + suite + "virtualPRiSM\\MountPrep.exe: MountPrep | run=2000\n",
           std::string("held files: none\n"),
       })
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

  // A file held by another program, with its rights and its time.
  fs::create_directories(dir_ / "drive_c");
  // A file on drive C for the held-file entry to refer to.
  std::ofstream(dir_ / "drive_c" / "busy.dll") << "MZ";
  // Each entry is a value followed by |-separated options. The held file's 1500 appears as "until
  // 1500 ms". An empty program before |display gives "no program", and close=never makes a window
  // that ignores WM_CLOSE.
  std::ofstream(dir_ / "machine.ini") << "[HeldFiles]\nC:\\busy.dll=1500 | access=read+delete | share=none\n"
                                         "[Services]\nold=|display=Old one|state=stopped\n"
                                         "[Windows]\nStubborn=Wait|close=never\n";
  const Outcome held = Upkit({"machine", "show", dir_.string()});
  ASSERT_EQ(held.status, 0) << held.err;
  for (const char* line : {"held file C:\\busy.dll: access read+delete, share none, until 1500 ms\n",
                           "service old: no program, stopped, shown as \"Old one\"\n",
                           "window Stubborn \"Wait\": of a program not told, does not close on WM_CLOSE\n"})
    EXPECT_NE(held.out.find(line), std::string::npos) << line << "\n" << held.out;
}

TEST_F(UpkitMachine, CheckReportsTheFirstErrorWithItsFileAndLine) {
  // A valid machine prints "DIR: ok" on stdout and exits with 0.
  const Outcome good = Upkit({"machine", "check", Sample("small64")});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, Sample("small64") + ": ok\n");

  std::ofstream(dir_ / "machine.ini") << "[OS]\nSixtyFourBit=perhaps\n";
  const Outcome bad = Upkit({"machine", "check", dir_.string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "upkit: machine: " + dir_.string() +
                         ": machine.ini: line 2: SixtyFourBit: 'perhaps' is not yes or no\n");
}

TEST_F(UpkitMachine, WinePlanGivesArchVersionAndEveryEntryOfDriveC) {
  const Outcome run = Upkit({"machine", "wine-plan", Sample("small64")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The plan opens with arch and version lines. The 24 characters are the 11 of "arch\twin64\n"
  // and the 13 of "version\twin7\n".
  EXPECT_EQ(run.out.substr(0, 24), "arch\twin64\nversion\twin7\n");
  // "読んでね.txt": read-only, written 2024-01-14T10:00:00.1234567Z.
  EXPECT_NE(run.out.find("\nfile\t00000021\t1705226400.123456700\t"), std::string::npos) << run.out;
  // Entries are tab-separated: kind, attributes as eight hex digits, time as seconds with a
  // nine-digit fraction (.1234567 becomes .123456700), then a path under drive_c with forward
  // slashes.
  EXPECT_NE(run.out.find("\tProgram Files/Nv/Varirida/\xE8\xAA\xAD\xE3\x82\x93\xE3\x81\xA7\xE3\x81\xAD.txt\n"),
            std::string::npos);
  // A plain file reads 00000020; the read-only file above differs only by the 0x1 bit.
  EXPECT_NE(run.out.find("\nfile\t00000020\t1748779200.000000000\t"), std::string::npos);
  EXPECT_NE(run.out.find("\tWindows/SysWOW64/nvtest32.dll\n"), std::string::npos);
  // Folders are listed too, as dir entries with attributes 00000010.
  EXPECT_NE(run.out.find("\ndir\t00000010\t"), std::string::npos);
}

// Key and value names are written as code page 932 bytes. The 0x5C trail byte stays a single raw
// byte inside the name, not doubled as a backslash would be.
TEST_F(UpkitMachine, RegistryIsRegedit4InCodePage932) {
  const Outcome run = Upkit({"machine", "registry", Sample("small32")});
  ASSERT_EQ(run.status, 0) << run.err;
  // "REGEDIT4\r\n" is 10 characters, so both the header and its CRLF line end are checked.
  EXPECT_EQ(run.out.substr(0, 10), "REGEDIT4\r\n");
  // [HKEY_CURRENT_USER\Software\Nv\バリリダ] and "表示名", whose 表 ends in 0x5C.
  EXPECT_NE(run.out.find("[HKEY_CURRENT_USER\\Software\\Nv\\\x83\x6F\x83\x8A\x83\x8A\x83\x5F]\r\n"
                         "\"\x95\x5C\x8E\xA6\x96\xBC\"="),
            std::string::npos);
}

// A missing subcommand, a missing DIR and an unknown subcommand all exit with 2 and print the
// usage line on stderr.
TEST_F(UpkitMachine, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"machine"}, {"machine", "show"}, {"machine", "list", Sample("small32")}}) {
    const Outcome run = Upkit(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: upkit machine show|check|wine-plan|registry DIR"), std::string::npos);
  }
}

}  // namespace
