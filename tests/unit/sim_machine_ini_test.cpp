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

// Parses the text over Defaults() and records a test failure carrying the parser's message when it
// refuses. On refusal it returns empty settings, so the caller's checks fail instead of
// dereferencing an empty result.
MachineSettings Parse(const std::string& text) {
  std::string error;
  // The second argument is the base: each key present overrides its field, and anything the file
  // leaves out keeps its value from Defaults().
  auto s = ParseMachineIni(text, Defaults(), &error);
  EXPECT_TRUE(s) << error;
  return s ? *s : MachineSettings{};
}

// Compares field by field rather than as a whole, so a failing test names the setting that
// differs.
void ExpectSame(const MachineSettings& a, const MachineSettings& b) {
  EXPECT_EQ(a.commandLine, b.commandLine);
  EXPECT_EQ(a.programPath, b.programPath);
  EXPECT_EQ(a.systemDirectory, b.systemDirectory);
  EXPECT_EQ(a.tempPath, b.tempPath);
  EXPECT_EQ(a.clock, b.clock);
  EXPECT_EQ(a.drives, b.drives);
  // The version record is compared byte by byte. Every byte must match, including those after
  // csdVersion's terminator, so reader and writer must fill the record identically.
  EXPECT_EQ(std::memcmp(&a.os.version, &b.os.version, sizeof a.os.version), 0);
  EXPECT_EQ(a.os.extendedRecord, b.os.extendedRecord);
  EXPECT_EQ(a.os.offersIsWow64Process, b.os.offersIsWow64Process);
  EXPECT_EQ(a.os.offersWow64FsRedirection, b.os.offersWow64FsRedirection);
  EXPECT_EQ(a.os.failingQuerySizes, b.os.failingQuerySizes);
  EXPECT_EQ(a.sixtyFourBit, b.sixtyFourBit);
  EXPECT_EQ(a.messageBoxAnswers, b.messageBoxAnswers);
  EXPECT_EQ(a.readOnlyKeys, b.readOnlyKeys);
  EXPECT_EQ(a.services, b.services);
  EXPECT_EQ(a.windows, b.windows);
  EXPECT_EQ(a.programs, b.programs);
  EXPECT_EQ(a.heldFiles, b.heldFiles);
}

// No sections and no keys leave every field, including drive C's 1000 free bytes, untouched.
TEST(MachineIniTest, AnEmptyFileKeepsEveryDefault) { ExpectSame(Parse(""), Defaults()); }

TEST(MachineIniTest, MachineKeysFollowTheProfileReadersQuotingAndBlanks) {
  struct Case {
    const char* what;
    std::string line;
    std::string commandLine;
  };
  // Quotes come off only when the trimmed value both starts and ends with one. In the third case
  // the outer pair goes and the inner quotes stay, and in the "one end only" case nothing is
  // removed.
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
    // Each case is wrapped in a [Machine] section of its own, so only the one key line varies.
    EXPECT_EQ(Parse("[Machine]\n" + c.line + "\n").commandLine, c.commandLine);
  }
}

TEST(MachineIniTest, TheFileMayBeUtf8Cp932OrUtf16) {
  // Lowercase section and key names with CRLF line ends show that names match without case and
  // that CR before LF is not part of the value.
  const std::string utf8 = "[machine]\r\nprogrampath=C:\\" + kSuiteUtf8 + "\\u.exe\r\n";
  // FF FE is the UTF-16 little-endian byte order mark, and the loop writes each code unit low byte
  // first to match it.
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : formats::Utf8ToUtf16(utf8)) {
    utf16.push_back(static_cast<char>(u & 0xFF));
    utf16.push_back(static_cast<char>(u >> 8));
  }
  const std::string expected = "C:\\" + kSuite + "\\u.exe";
  // The same path arrives through four inputs: UTF-8 without a mark, UTF-8 with its mark, raw code
  // page 932, and UTF-16. All of them must give kSuite's code page 932 bytes.
  EXPECT_EQ(Parse(utf8).programPath, expected);
  EXPECT_EQ(Parse("\xEF\xBB\xBF" + utf8).programPath, expected);
  // Without a byte order mark, bytes that are not valid UTF-8 are read as code page 932. With the
  // UTF-8 mark, such bytes are refused instead, as one refusal case shows.
  EXPECT_EQ(Parse("[Machine]\nProgramPath=C:\\" + kSuite + "\\u.exe\n").programPath, expected);
  EXPECT_EQ(Parse(utf16).programPath, expected);
}

TEST(MachineIniTest, EveryKeyReachesItsSetting) {
  // Lines starting with ';' or '#' are comments, and each section appears once, holding the keys
  // this test checks one by one below.
  const MachineSettings s = Parse(
      "; a comment\n# another\n"
      "[Machine]\nSystemDirectory=D:\\WINDOWS\\SYSTEM\nTempPath=D:\\TEMP\\\nClock=2024-01-02T03:04:05.5Z\n"
      "[Drives]\nc=100\nD=0x10\n"
      "[OS]\nVersion=win98\nBuild=1234\nProductType=server\nSuiteMask=0x0100\nServicePack=\" B \"\n"
      "ServicePackMajor=2\nServicePackMinor=0x1\nExtendedRecord=yes\nOffersIsWow64Process=On\n"
      "OffersWow64FsRedirection=TRUE\nFailingQuerySizes=148, 156\nSixtyFourBit=1\n"
      "[MessageBoxes]\nAnswers=Yes, 2 ,retry,TryAgain\n"
      "[Registry]\nHKEY_LOCAL_MACHINE=read-only\nHKEY_CURRENT_USER\\Software\\" + kSuiteUtf8 + "=Read-Only\n"
      "[Services]\ntnsvcg = D:\\Nv\\tnsvcgen.exe | display = Nv Service | State=Stopped\nother=\n"
      "[Windows]\nNvLantern=\" Lantern \" | program=D:\\Nv\\NvLantern.exe | close=1200\nOther= | CLOSE=never\n"
      "[Programs]\nD:\\Nv\\GenSvcSetup.exe=gensvcsetup | remove=never | install=10 | run=5\n"
      "D:\\Nv\\" + kSuiteUtf8 + ".exe=Lantern\n"
      "[HeldFiles]\nD:\\Nv\\a.dll=1500 | access=read+Write | share=none\nD:\\Nv\\b.dll=never\n");
  EXPECT_EQ(s.systemDirectory, "D:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(s.tempPath, "D:\\TEMP\\");
  // The value counts 100-nanosecond ticks since 1601-01-01 UTC, as FILETIME does. The ".5" second
  // adds the trailing 5000000 ticks.
  EXPECT_EQ(s.clock.Value(), 133486382455000000ull);
  // A lowercase "c" names drive C and replaces the default 1000 bytes, and "0x10" is read as hex,
  // giving 16.
  EXPECT_EQ(s.drives, (std::map<char, std::uint64_t>{{'C', 100}, {'D', 16}}));
  // Version=win98 fills in the platform and minor version, while Build still overrides the build
  // number afterwards.
  EXPECT_EQ(s.os.version.platformId, kVerPlatformWin32Windows);  // from win98
  EXPECT_EQ(s.os.version.minorVersion, 10u);                      // from win98
  EXPECT_EQ(s.os.version.buildNumber, 1234u);
  EXPECT_EQ(s.os.version.productType, kVerNtServer);
  EXPECT_EQ(s.os.version.suiteMask, kVerSuiteSingleUserTs);
  // The quotes are stripped but the blanks they enclose stay.
  EXPECT_STREQ(s.os.version.csdVersion, " B ");
  EXPECT_EQ(s.os.version.servicePackMajor, 2);
  EXPECT_EQ(s.os.version.servicePackMinor, 1);
  // Booleans accept yes, On and TRUE in any case.
  EXPECT_TRUE(s.os.extendedRecord);
  EXPECT_TRUE(s.os.offersIsWow64Process);
  EXPECT_TRUE(s.os.offersWow64FsRedirection);
  // Sizes are separated by commas, and the blank after each comma is dropped.
  EXPECT_EQ(s.os.failingQuerySizes, (std::vector<Dword>{148, 156}));
  EXPECT_TRUE(s.sixtyFourBit);
  // Button names map to their Windows IDs (Yes 6, Retry 4, TryAgain 10), while "2" with blanks
  // around it is taken as a bare number.
  EXPECT_EQ(s.messageBoxAnswers, (std::vector<int>{6, 2, 4, 10}));
  // A root key alone gives an empty subkey path. The UTF-8 path is converted to code page 932, and
  // "Read-Only" matches without case.
  const std::vector<std::pair<RootKey, std::string>> readOnly = {{RootKey::kLocalMachine, ""},
                                                                 {RootKey::kCurrentUser, "Software\\" + kSuite}};
  EXPECT_EQ(s.readOnlyKeys, readOnly);
  // A service's value is its program, then '|' fields for display name and state. An empty value
  // gives empty strings and a running state, and "Stopped" turns that flag off.
  EXPECT_EQ(s.services, (std::vector<ServiceSetting>{{"tnsvcg", "D:\\Nv\\tnsvcgen.exe", "Nv Service", false},
                                                     {"other", "", "", true}}));
  // The count starts at 1 and includes the two comment lines and every section header above the
  // service.
  EXPECT_EQ(s.services[0].line, 29);  // for mistakes found when the machine is built
  // The quoted title keeps its blanks. "never", or a missing close field, gives no close time, and
  // the field name CLOSE matches without case.
  EXPECT_EQ(s.windows, (std::vector<WindowSetting>{{"NvLantern", " Lantern ", "D:\\Nv\\NvLantern.exe", 1200},
                                                   {"Other", "", "", std::nullopt}}));
  // The kind name is normalised to "GenSvcSetup". Its remaining fields are kept as name and value
  // strings in file order.
  EXPECT_EQ(s.programs,
            (std::vector<ProgramSetting>{
                {"D:\\Nv\\GenSvcSetup.exe", "GenSvcSetup", {{"remove", "never"}, {"install", "10"}, {"run", "5"}}},
                {"D:\\Nv\\" + kSuite + ".exe", "Lantern", {}}}));
  // The value is the milliseconds until the file is let go, or never. "read+Write" ORs two access
  // flags and "none" is a zero share mask. A file with no fields gets read access and read
  // sharing.
  EXPECT_EQ(s.heldFiles,
            (std::vector<HeldFileSetting>{{"D:\\Nv\\a.dll", kGenericRead | kGenericWrite, 0, 1500},
                                          {"D:\\Nv\\b.dll", kGenericRead, kFileShareRead, std::nullopt}}));
}

TEST(MachineIniTest, RefusalsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;  // the start of the message
  };
  // Line numbers count from 1, and a lone CR also ends a line. A 0x5C that is the second byte of a
  // double-byte character does not count as a trailing '\'. Duplicate names are found without case
  // and report the line of their first use.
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
      {"; c\n\n[Services]\nAnything=\n[OS]\nMajor=-1\n", "line 6: Major: '-1' is not a number"},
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
      // The lists of other programs.
      {"[Services]\ntnsvcg=tnsvcgen.exe\n", "line 2: the service's program 'tnsvcgen.exe': not an absolute path"},
      {"[Services]\ntnsvcg=D:\\x.exe\n", "line 2: the service's program 'D:\\x.exe': the machine has no drive D:"},
      {"[Services]\nNv\\svc=\n", "line 2: a service name holds no \\ or /"},
      {"[Services]\ntnsvcg=|state=paused\n", "line 2: state='paused' is neither running nor stopped"},
      {"[Services]\ntnsvcg=|start=auto\n", "line 2: unknown setting 'start' in [Services] (it has display, state)"},
      {"[Services]\ntnsvcg=|display=a|display=b\n", "line 2: the setting display appears twice"},
      {"[Services]\ntnsvcg=|display\n", "line 2: 'display' is not a setting name=value"},
      {"[Services]\ntnsvcg=C:\\x.exe|\n", "line 2: an empty field after '|'"},
      {"[Services]\ntnsvcg=|=x\n", "line 2: '=x' is a setting without a name"},
      {"[Services]\ntnsvcg=\nTNSVCG=\n", "line 3: key 'TNSVCG' appears again"},
      {"[Windows]\nNvLantern=|close=soon\n", "line 2: close='soon' is neither a number of milliseconds nor never"},
      {"[Windows]\nNvLantern=|close=-1\n", "line 2: close='-1'"},
      {"[Windows]\nNvLantern=|program=NvLantern.exe\n", "line 2: the window's program 'NvLantern.exe': not an absolute"},
      {"[Windows]\n\xEF\xBD\x8E=\n\xEF\xBC\xAE=\n", "line 3: '\xEF\xBC\xAE' is the same as line 2"},  // ｎ, Ｎ
      {"[Programs]\nC:\\x.exe=Notepad\n", "line 2: 'Notepad' is no kind of program a machine folder knows"},
      {"[Programs]\nC:\\x.exe=\n", "line 2: '' is no kind of program"},
      {"[Programs]\nx.exe=Regsvr32\n", "line 2: the program 'x.exe': not an absolute path"},
      {"[Programs]\nC:\\x.exe=Regsvr32|service=x\n", "line 2: Regsvr32 has no setting 'service' (it has run)"},
      {"[Programs]\nC:\\x.exe=Lantern|close=later\n", "line 2: Lantern: close='later' is not a number of milliseconds or never"},
      {"[Programs]\nC:\\x.exe=GenSvcSetup|install=never\n", "line 2: GenSvcSetup: install='never' is not a number of milliseconds"},
      {"[Programs]\nC:\\x.exe=GenSvcSetup|binary=tnsvcgen.exe\n", "line 2: GenSvcSetup: binary='tnsvcgen.exe' is not an absolute path"},
      {"[Programs]\nC:\\x.exe=GenSvcSetup|service=\n", "line 2: GenSvcSetup: service='' is not a service name"},
      {"[Programs]\nC:\\x.exe=MountPrep|run=2s\n", "line 2: MountPrep: run='2s' is not a number of milliseconds"},
      {"[HeldFiles]\nC:\\x.dll=\n", "line 2: '' is neither a number of milliseconds (when it is let go) nor never"},
      {"[HeldFiles]\nC:\\x.dll=10|access=execute\n", "line 2: access='execute' is not read, write and delete"},
      {"[HeldFiles]\nC:\\x.dll=10|share=read+\n", "line 2: share='read+' is not read, write and delete"},
      {"[HeldFiles]\nC:\\x.dll=10|until=5\n", "line 2: unknown setting 'until' in [HeldFiles] (it has access, share)"},
      {"[Heldfile]\n", "line 1: unknown section [Heldfile]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::string error;
    EXPECT_FALSE(ParseMachineIni(c.text, Defaults(), &error));
    // Only the start of the message is pinned, so the wording after it may change freely.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
}

TEST(MachineIniTest, WritingThenReadingGivesTheSameSettings) {
  MachineSettings s;
  // The path sits in quotes inside the value, so the writer must quote the whole value for both
  // the leading blanks and the inner quotes to come back.
  s.commandLine = "  \"C:\\" + kSuite + "\\VariridaUpdate.exe\" /q";  // blanks at an end survive only in quotes
  s.programPath = "C:\\" + kSuite + "\\VariridaUpdate.exe";
  s.systemDirectory = "C:\\WINNT\\system32";
  s.tempPath = "C:\\odd temp\\\x95\x5C\\";  // "表" ends in 0x5C, then the separator
  // The one tick past a whole second forces all seven fraction digits to be written.
  s.clock = FileTime::FromValue(133486382455000001ull);
  s.drives = {{'C', 21474836480ull}, {'E', 0}};
  // OsStateNamed gives an optional, so an unknown name would make this dereference invalid. The
  // fields after it change only parts of that state.
  s.os = *OsStateNamed("winme");
  std::strcpy(s.os.version.csdVersion, "'quoted'");
  s.os.failingQuerySizes = {148, 156};
  s.os.offersIsWow64Process = true;
  s.sixtyFourBit = true;
  // 99 names no button, so it must be written and read as a bare number.
  s.messageBoxAnswers = {6, 7, 4, 99};
  s.readOnlyKeys = {{RootKey::kLocalMachine, ""}, {RootKey::kUsers, ".DEFAULT\\" + kSuite}};
  // "ポップ" holds 0x7C ('|') as the second byte of "ポ"; blanks at the ends of
  // fields and quotes around them survive only in quotes.
  const std::string pop = "\x83\x7C\x83\x62\x83\x76";
  // The writer must not split the title at the 0x7C inside "ポ", and the leading and trailing
  // blanks must come back.
  s.services = {{"tnsvcg", "C:\\" + kSuite + "\\tnsvcgen.exe", " " + pop + " ", true}, {"stopped", "", "", false}};
  s.windows = {{"NvLantern", "'" + pop + "'", "C:\\" + kSuite + "\\NvLantern.exe", 1200},
               {"Other", "", "", std::nullopt}};
  // An empty "binary" setting and "never" must come back as the same strings, in the same order.
  s.programs = {{"C:\\" + kSuite + "\\GenSvcSetup.exe", "GenSvcSetup",
                 {{"service", "tnsvcg"}, {"binary", ""}, {"install", "1000"}, {"remove", "never"}, {"run", "500"}}},
                {"C:\\Windows\\system32\\Regsvr32.exe", "Regsvr32", {{"run", "0"}}}};
  // Zero access and share masks and a release after 0 ms must be written distinguishably from the
  // defaults a missing field would give.
  s.heldFiles = {{"C:\\" + pop + ".dll", kGenericRead | kDelete, kFileShareRead | kFileShareWrite | kFileShareDelete, 0},
                 {"E:\\b.dll", 0, 0, std::nullopt}};
  std::string error;
  const auto text = WriteMachineIni(s, &error);
  ASSERT_TRUE(text) << error;
  const auto back = ParseMachineIni(*text, Defaults(), &error);
  // The written text is printed on failure, so the line the reader refused can be found.
  ASSERT_TRUE(back) << error << "\n" << *text;
  ExpectSame(*back, s);

  // Years past 9999 are written with five digits and read back.
  s.clock = FileTime::FromValue(~0ull);
  // The error argument may be left out.
  const auto late = WriteMachineIni(s);
  ASSERT_TRUE(late);
  // The largest tick count lands in year 60056, and the fraction is the last seven digits of
  // 18446744073709551615.
  EXPECT_NE(late->find("Clock=60056-05-28T05:36:10.9551615Z\n"), std::string::npos) << *late;
  ExpectSame(*ParseMachineIni(*late, Defaults()), s);
}

TEST(MachineIniTest, WritingRefusesWhatCouldNotBeReadBack) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer, so each case can spoil one field
    // in place.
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
      {"'=' in a program's path",
       [](MachineSettings& s) { s.programs = {{"C:\\a=b.exe", "MountPrep", {}}}; },
       "program C:\\a=b.exe cannot be a machine.ini key"},
      {"a service name starting as a comment", [](MachineSettings& s) { s.services = {{";svc", "", "", false}}; },
       "service ;svc cannot be a machine.ini key"},
      {"a window class starting as a comment", [](MachineSettings& s) { s.windows = {{"#32770", "", "", 0}}; },
       "window of class #32770 cannot be a machine.ini key"},
      {"'|' in a window title", [](MachineSettings& s) { s.windows = {{"NvLantern", "a|b", "", 0}}; },
       "window of class NvLantern holds '|'"},
      {"two windows of one class",
       [](MachineSettings& s) { s.windows = {{"NvLantern", "a", "", 0}, {"nvlantern", "b", "", 0}}; },
       "window of class nvlantern: machine.ini keeps one window of a class"},
      {"a program of a test's own", [](MachineSettings& s) { s.programs = {{"C:\\t.exe", "", {{"run", "0"}}}}; },
       "program C:\\t.exe: its behaviour is a test's own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from settings that write cleanly, so the refusal comes from the one change
    // alone.
    MachineSettings s = Defaults();
    c.change(s);
    std::string error;
    // On reading, '=' would end a key, a leading ';' or '#' would make the line a comment, and '|'
    // would split a field. The writer therefore refuses these, and also two windows whose classes
    // differ only in case.
    EXPECT_FALSE(WriteMachineIni(s, &error));
    EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
  }
}

}  // namespace
}  // namespace platform::sim
