// machine.ini: what each key does, how the profile reader's rules (quotes,
// blanks, encodings) carry over, every refusal with its line number, and
// that writing then reading gives the same settings.
#include "platform/sim/machine_ini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/utf8.h"

namespace platform::sim {
namespace {

// "バリリダ" in code page 932 and in UTF-8.
const std::string kSuite = "\x83\x6F\x83\x8A\x83\x8A\x83\x5F";
const std::string kSuiteUtf8 = "\xE3\x83\x90\xE3\x83\xAA\xE3\x83\xAA\xE3\x83\x80";

// Settings unlike the ones a file would set, so that a test sees what a key changed.
MachineSettings Defaults() {
  MachineSettings s;
  s.commandLine = "default.exe";
  s.programPath = "C:\\default.exe";
  s.systemDirectory = "C:\\Windows\\system32";
  s.tempPath = "C:\\Windows\\Temp\\";
  s.clock = FileTime::FromValue(7);
  s.drives = {{'C', 1000}};
  return s;
}

MachineSettings Parse(const std::string& text) {
  std::string error;
  auto s = ParseMachineIni(text, Defaults(), &error);
  EXPECT_TRUE(s) << error;
  return s ? *s : MachineSettings{};
}

void ExpectSame(const MachineSettings& a, const MachineSettings& b) {
  EXPECT_EQ(a.commandLine, b.commandLine);
  EXPECT_EQ(a.programPath, b.programPath);
  EXPECT_EQ(a.systemDirectory, b.systemDirectory);
  EXPECT_EQ(a.tempPath, b.tempPath);
  EXPECT_EQ(a.clock, b.clock);
  EXPECT_EQ(a.drives, b.drives);
  EXPECT_EQ(std::memcmp(&a.os.version, &b.os.version, sizeof a.os.version), 0);
  EXPECT_EQ(a.os.extendedRecord, b.os.extendedRecord);
  EXPECT_EQ(a.os.offersIsWow64Process, b.os.offersIsWow64Process);
  EXPECT_EQ(a.os.offersWow64FsRedirection, b.os.offersWow64FsRedirection);
  EXPECT_EQ(a.os.failingQuerySizes, b.os.failingQuerySizes);
  EXPECT_EQ(a.sixtyFourBit, b.sixtyFourBit);
  EXPECT_EQ(a.messageBoxAnswers, b.messageBoxAnswers);
  EXPECT_EQ(a.readOnlyKeys, b.readOnlyKeys);
}

TEST(MachineIniTest, AnEmptyFileKeepsEveryDefault) { ExpectSame(Parse(""), Defaults()); }

TEST(MachineIniTest, MachineKeysFollowTheProfileReadersQuotingAndBlanks) {
  struct Case {
    const char* what;
    std::string line;
    std::string commandLine;
  };
  const Case cases[] = {
      {"plain", "CommandLine=C:\\a.exe /x", "C:\\a.exe /x"},
      {"blanks around = and the value are dropped", "  CommandLine \t=  a b  ", "a b"},
      {"one pair of quotes is removed", "CommandLine=\"\"C:\\a b.exe\" /x\"", "\"C:\\a b.exe\" /x"},
      {"quotes keep the blanks inside", "CommandLine=\"  padded  \"", "  padded  "},
      {"single quotes too", "CommandLine='x'", "x"},
      {"a quote at one end only stays", "CommandLine=\"C:\\a.exe\" /x", "\"C:\\a.exe\" /x"},
      {"';' starts no comment in a value", "CommandLine=a;b", "a;b"},
      {"an empty value", "CommandLine=", ""},
      {"UTF-8 text becomes code page 932", "CommandLine=" + kSuiteUtf8, kSuite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse("[Machine]\n" + c.line + "\n").commandLine, c.commandLine);
  }
}

TEST(MachineIniTest, TheFileMayBeUtf8Cp932OrUtf16) {
  const std::string utf8 = "[machine]\r\nprogrampath=C:\\" + kSuiteUtf8 + "\\u.exe\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : formats::Utf8ToUtf16(utf8)) {
    utf16.push_back(static_cast<char>(u & 0xFF));
    utf16.push_back(static_cast<char>(u >> 8));
  }
  const std::string expected = "C:\\" + kSuite + "\\u.exe";
  EXPECT_EQ(Parse(utf8).programPath, expected);
  EXPECT_EQ(Parse("\xEF\xBB\xBF" + utf8).programPath, expected);
  EXPECT_EQ(Parse("[Machine]\nProgramPath=C:\\" + kSuite + "\\u.exe\n").programPath, expected);
  EXPECT_EQ(Parse(utf16).programPath, expected);
}

TEST(MachineIniTest, EveryKeyReachesItsSetting) {
  const MachineSettings s = Parse(
      "; a comment\n# another\n"
      "[Machine]\nSystemDirectory=D:\\WINDOWS\\SYSTEM\nTempPath=D:\\TEMP\\\nClock=2024-01-02T03:04:05.5Z\n"
      "[Drives]\nc=100\nD=0x10\n"
      "[OS]\nVersion=win98\nBuild=1234\nProductType=server\nSuiteMask=0x0100\nServicePack=\" B \"\n"
      "ServicePackMajor=2\nServicePackMinor=0x1\nExtendedRecord=yes\nOffersIsWow64Process=On\n"
      "OffersWow64FsRedirection=TRUE\nFailingQuerySizes=148, 156\nSixtyFourBit=1\n"
      "[MessageBoxes]\nAnswers=Yes, 2 ,retry,TryAgain\n"
      "[Registry]\nHKEY_LOCAL_MACHINE=read-only\nHKEY_CURRENT_USER\\Software\\" + kSuiteUtf8 + "=Read-Only\n"
      "[Services]\nanything=is ignored for now\n[Windows]\n[Programs]\nx=1\n");
  EXPECT_EQ(s.systemDirectory, "D:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(s.tempPath, "D:\\TEMP\\");
  EXPECT_EQ(s.clock.Value(), 133486382455000000ull);
  EXPECT_EQ(s.drives, (std::map<char, std::uint64_t>{{'C', 100}, {'D', 16}}));
  EXPECT_EQ(s.os.version.platformId, kVerPlatformWin32Windows);  // from win98
  EXPECT_EQ(s.os.version.minorVersion, 10u);                      // from win98
  EXPECT_EQ(s.os.version.buildNumber, 1234u);
  EXPECT_EQ(s.os.version.productType, kVerNtServer);
  EXPECT_EQ(s.os.version.suiteMask, kVerSuiteSingleUserTs);
  EXPECT_STREQ(s.os.version.csdVersion, " B ");
  EXPECT_EQ(s.os.version.servicePackMajor, 2);
  EXPECT_EQ(s.os.version.servicePackMinor, 1);
  EXPECT_TRUE(s.os.extendedRecord);
  EXPECT_TRUE(s.os.offersIsWow64Process);
  EXPECT_TRUE(s.os.offersWow64FsRedirection);
  EXPECT_EQ(s.os.failingQuerySizes, (std::vector<Dword>{148, 156}));
  EXPECT_TRUE(s.sixtyFourBit);
  EXPECT_EQ(s.messageBoxAnswers, (std::vector<int>{6, 2, 4, 10}));
  const std::vector<std::pair<RootKey, std::string>> readOnly = {{RootKey::kLocalMachine, ""},
                                                                 {RootKey::kCurrentUser, "Software\\" + kSuite}};
  EXPECT_EQ(s.readOnlyKeys, readOnly);
}

TEST(MachineIniTest, RefusalsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;  // the start of the message
  };
  const Case cases[] = {
      {"[Machin]\n", "line 1: unknown section [Machin]"},
      {"[Machine]\nSytemDirectory=C:\\x\n", "line 2: unknown key 'SytemDirectory' in [Machine]"},
      {"Major=1\n", "line 1: a key before the first section"},
      {"[OS]\njunk\n", "line 2: expected [section], name=value or a comment"},
      {"[OS]\n=1\n", "line 2: a key without a name"},
      {"[OS\n", "line 1: '[' without ']'"},
      {"[OS] x\n", "line 1: text after the section name"},
      {"[OS]\n[os]\n", "line 2: section [os] appears again (first at line 1)"},
      {"[OS]\nMajor=1\nmajor=2\n", "line 3: key 'major' appears again in [OS] (first at line 2)"},
      {std::string("[OS]\nBuild=1\0\n", 13), "line 2: holds a zero byte"},
      {"\xEF\xBB\xBF[OS]\nServicePack=\xFF\n", "line 2: not UTF-8 text"},
      {"[OS]\r\nMajor=1\r\nMinor=x\r\n", "line 3: Minor: 'x' is not a number from 0 to 4294967295"},
      {"[OS]\rMinor=x\r", "line 2: Minor: 'x'"},
      {"; c\n\n[Services]\nAnything=goes\n[OS]\nMajor=-1\n", "line 6: Major: '-1' is not a number"},
      {"[Drives]\nCD=1\n", "line 2: 'CD' is not a drive letter"},
      {"[Drives]\nD=lots\n", "line 2: drive D: 'lots' is not a number of free bytes"},
      {"[Drives]\nD=18446744073709551616\n", "line 2: drive D:"},
      {"[Machine]\nSystemDirectory=D:\\Windows\n", "line 2: SystemDirectory: the machine has no drive D:"},
      {"[Machine]\nProgramPath=relative.exe\n", "line 2: ProgramPath: not an absolute path"},
      {"[Machine]\nTempPath=C:\\Temp\n", "line 2: TempPath must end with '\\'"},
      {"[Machine]\nTempPath=C:\\\x95\x5C\n", "line 2: TempPath must end with '\\'"},
      {"[Machine]\nClock=yesterday\n", "line 2: Clock: 'yesterday' is neither a FILETIME number"},
      {"[Machine]\nClock=2023-02-29T00:00:00Z\n", "line 2: Clock:"},
      {"[OS]\nVersion=win31\n", "line 2: Version: 'win31' is not a Wine version name"},
      {"[OS]\nSixtyFourBit=maybe\n", "line 2: SixtyFourBit: 'maybe' is not yes or no"},
      {"[OS]\nSuiteMask=0x10000\n", "line 2: SuiteMask: '0x10000' is not a number from 0 to 65535"},
      {"[OS]\nPlatform=os2\n", "line 2: Platform: 'os2' is neither win32s, 9x, nt nor a number"},
      {"[OS]\nProductType=256\n", "line 2: ProductType: '256' is neither workstation"},
      {"[OS]\nServicePack=" + std::string(128, 'x') + "\n", "line 2: ServicePack: longer than 127 bytes"},
      {"[OS]\nFailingQuerySizes=148,x\n", "line 2: FailingQuerySizes: 'x' is not a record size"},
      {"[OS]\nOffersIsWow64Process=no\nSixtyFourBit=yes\n", "line 3: a 64-bit Windows always offers IsWow64Process"},
      {"[MessageBoxes]\nAnswers=yes,,no\n", "line 2: Answers: '' is not a button"},
      {"[MessageBoxes]\nAnswers=maybe\n", "line 2: Answers: 'maybe' is not a button"},
      {"[Registry]\nHKLM\\Software=read-only\n", "line 2: 'HKLM\\Software' does not start with a root key"},
      {"[Registry]\nHKEY_LOCAL_MACHINE\\Software=hidden\n", "line 2: 'hidden': the only setting"},
      {"[Registry]\nHKEY_LOCAL_MACHINE\\\\x=read-only\n", "line 2: 'HKEY_LOCAL_MACHINE\\\\x' is not a registry path"},
      {"[Machine]\nCommandLine=" + std::string(40000, 'x') + "\n", "line 2: the value is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::string error;
    EXPECT_FALSE(ParseMachineIni(c.text, Defaults(), &error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
}

TEST(MachineIniTest, WritingThenReadingGivesTheSameSettings) {
  MachineSettings s;
  s.commandLine = "  \"C:\\" + kSuite + "\\VariridaUpdate.exe\" /q";  // blanks at an end survive only in quotes
  s.programPath = "C:\\" + kSuite + "\\VariridaUpdate.exe";
  s.systemDirectory = "C:\\WINNT\\system32";
  s.tempPath = "C:\\odd temp\\\x95\x5C\\";  // "表" ends in 0x5C, then the separator
  s.clock = FileTime::FromValue(133486382455000001ull);
  s.drives = {{'C', 21474836480ull}, {'E', 0}};
  s.os = *OsStateNamed("winme");
  std::strcpy(s.os.version.csdVersion, "'quoted'");
  s.os.failingQuerySizes = {148, 156};
  s.os.offersIsWow64Process = true;
  s.sixtyFourBit = true;
  s.messageBoxAnswers = {6, 7, 4, 99};
  s.readOnlyKeys = {{RootKey::kLocalMachine, ""}, {RootKey::kUsers, ".DEFAULT\\" + kSuite}};
  std::string error;
  const auto text = WriteMachineIni(s, &error);
  ASSERT_TRUE(text) << error;
  const auto back = ParseMachineIni(*text, Defaults(), &error);
  ASSERT_TRUE(back) << error << "\n" << *text;
  ExpectSame(*back, s);

  // Years past 9999 are written with five digits and read back.
  s.clock = FileTime::FromValue(~0ull);
  const auto late = WriteMachineIni(s);
  ASSERT_TRUE(late);
  EXPECT_NE(late->find("Clock=60056-05-28T05:36:10.9551615Z\n"), std::string::npos) << *late;
  ExpectSame(*ParseMachineIni(*late, Defaults()), s);
}

TEST(MachineIniTest, WritingRefusesWhatCouldNotBeReadBack) {
  struct Case {
    const char* what;
    void (*change)(MachineSettings&);
    const char* error;
  };
  const Case cases[] = {
      {"line break", [](MachineSettings& s) { s.commandLine = "a\nb"; }, "CommandLine holds a line break"},
      {"invalid code page 932", [](MachineSettings& s) { s.programPath = "C:\\\x81.exe"; },
       "ProgramPath is not valid code page 932 text"},
      {"'=' in a registry path",
       [](MachineSettings& s) { s.readOnlyKeys = {{RootKey::kCurrentUser, "a=b"}}; },
       "registry key HKEY_CURRENT_USER\\a=b cannot be a machine.ini key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineSettings s = Defaults();
    c.change(s);
    std::string error;
    EXPECT_FALSE(WriteMachineIni(s, &error));
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
  }
}

}  // namespace
}  // namespace platform::sim
