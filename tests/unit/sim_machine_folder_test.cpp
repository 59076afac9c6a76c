// Machine folders: a tricky machine saved and loaded again is the same
// machine; every broken file is refused with its name (and line); what a
// folder leaves unsaid gets the documented defaults; saving refuses what
// could not load back the same and leaves the target as it found it.
#include "platform/sim/machine_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/cp932.h"
#include "platform/files.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/os_state.h"
#include "platform/sim/services.h"
#include "platform/sim/suite_programs.h"

namespace platform::sim {
namespace {

namespace fs = std::filesystem;

// Code page 932 names: "バリリダ"; "表" and "ソフト", whose second bytes are 0x5C;
// "読んでね.txt"; full-width "ａ" and "Ａ", equal ignoring case.
const std::string kSuite = "\x83\x6F\x83\x8A\x83\x8A\x83\x5F";
const std::string kTable = "\x95\x5C";
const std::string kSoft = "\x83\x5C\x83\x74\x83\x67";
const std::string kReadme = "\x93\xC7\x82\xF1\x82\xC5\x82\xCB.txt";

// A folder of its own under the host's temporary folder, removed afterwards.
class TempDir {
 public:
  // The process id and a per-process counter make every TempDir name distinct. remove_all clears
  // anything an earlier process with the same id left behind.
  TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("machine_folder_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteHost(const fs::path& p, const std::string& bytes) {
  // Parent folders are created first, and binary mode writes the bytes unchanged.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

FsNode* Put(Machine& m, const std::string& path, const std::string& content, Dword attributes,
            std::uint64_t creation, std::uint64_t access, std::uint64_t write) {
  // The empty time given to PutFile is replaced just below, so all three times are exactly the
  // arguments and do not depend on the clock.
  FsNode* node = m.files.PutFile(path, Data(content), {}, attributes);
  node->creation = FileTime::FromValue(creation);
  node->lastAccess = FileTime::FromValue(access);
  node->lastWrite = FileTime::FromValue(write);
  return node;
}

// A 64-bit machine with Japanese names (some with 0x5C second bytes), a
// file of the year 60056, a read-only file, an empty hidden folder, binary
// and empty files, a second drive, files in both system folders, every kind
// of registry value, and services, windows, programs and held files of
// other programs.
std::unique_ptr<Machine> TrickyMachine() {
  auto m = std::make_unique<Machine>();
  // The OS is set before the machine is made 64-bit, and the system-folder puts below depend on
  // that redirection.
  SetOs(*m, *OsStateNamed("win7"));
  MakeSixtyFourBit(*m);
  m->clock.Advance(1234);
  m->commandLine = "\"C:\\Program Files\\" + kSuite + "\\VariridaUpdate.exe\" /q";
  m->programPath = "C:\\Program Files\\" + kSuite + "\\VariridaUpdate.exe";
  m->tempPath = "C:\\TEMP\\";
  m->files.MakeFolders(m->tempPath, {});
  m->windows.messageBoxAnswers = {6, 7, 4};
  m->files.SetFreeBytes('C', 123456789);
  m->files.AddDrive('D', 42);

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string suite = "C:\\Program Files\\" + kSuite;
  Put(*m, suite + "\\" + kReadme, "\x83\x6F\x83\x8A\r\n", kAttrReadOnly | kAttrArchive, 133000000000000001ull,
      133100000000000002ull, 133200000000000003ull);
  Put(*m, suite + "\\all bytes.bin", all, kAttrArchive, 1, 2, 3);
  Put(*m, "C:\\" + kTable + "\\" + kSoft + ".dat", "", kAttrNormal, 130000000000000000ull, 130000000000000000ull,
      130000000000000000ull);
  Put(*m, "C:\\PROGRAM FILES\\spelled apart.txt", "x", kAttrArchive, 5, 6, 7);
  // The largest 64-bit value tests time text beyond four-digit years.
  Put(*m, "C:\\late.txt", "", kAttrArchive, 2650467744000000000ull, ~0ull, ~0ull);  // after the year 9999
  m->files.MakeFolders(suite + "\\empty", {});
  FsNode* empty = m->files.Find(suite + "\\empty");
  empty->attributes = kAttrDirectory | kAttrHidden;
  empty->lastWrite = FileTime::FromValue(133300000000000000ull);
  Put(*m, "D:\\data\\x.txt", "d", kAttrArchive | kAttrHidden | kAttrSystem, 8, 9, 10);
  Put(*m, "C:\\Windows\\system32\\seen as system32.dll", "32", kAttrArchive, 11, 12, 13);  // lands in SysWOW64
  {
    // Within this scope the view is native, so nv64.dll stays in the real system32.
    ScopedNativeView native(m->files);
    Put(*m, "C:\\Windows\\system32\\nv64.dll", "64", kAttrArchive, 14, 15, 16);
  }

  Registry& r = m->registry;
  RegKey* k = r.CreateKey(RootKey::kLocalMachine, "SOFTWARE\\Nv\\" + kSuite + "\\" + kTable);
  // Values are stored byte for byte: with and without a closing zero, with CR LF inside, DWORDs of
  // the wrong length, and a type number outside the known ones.
  k->SetValue("", kRegSz, std::string("default\0", 8));
  k->SetValue("sz", kRegSz, std::string("text\0", 5));
  k->SetValue("sz without its zero", kRegSz, "abc");
  k->SetValue("sz with a line break", kRegSz, std::string("a\r\nb\0", 5));
  k->SetValue(kSoft, kRegSz, kSuite + '\0');
  k->SetValue("expand", kRegExpandSz, std::string("%TEMP%\\x\0", 9));
  k->SetValue("binary", kRegBinary, all);
  k->SetValue("dword", kRegDword, std::string("\x01\x02\x03\x04", 4));
  k->SetValue("short dword", kRegDword, std::string("\x01\x02\x03", 3));
  k->SetValue("big endian", kRegDwordBigEndian, std::string("\0\0\0\x05", 4));
  k->SetValue("link", kRegLink, std::string("\\\0R\0", 4));
  k->SetValue("multi", kRegMultiSz, std::string("a\0" "b\0\0", 5));
  k->SetValue("qword", kRegQword, std::string("\x01\0\0\0\0\0\0\x80", 8));
  k->SetValue("none", kRegNone, "");
  k->SetValue("odd type", 0x12345, "xy");
  r.CreateKey(RootKey::kCurrentUser, "Software\\empty key");
  r.Root(RootKey::kCurrentUser).SetValue("at the root", kRegDword, std::string("\0\0\0\0", 4));
  r.CreateKey(RootKey::kClassesRoot, ".upd")->SetValue("", kRegSz, std::string("UpdFile\0", 8));
  r.CreateKey(RootKey::kUsers, ".DEFAULT\\Software");
  m->registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE\\Nv");

  // Other programs: the suite's service (running, so holding its program),
  // a stopped one, the Lantern window and programs of every kind, one of
  // them without its file, and files held until a time or a restart.
  const std::string common = "C:\\Program Files\\Common Files\\Nv\\QLXCommon";
  Put(*m, common + "\\tnsvcgen.exe", "MZ", kAttrArchive, 20, 21, 22);
  InstallService(*m, {"tnsvcg", "", common + "\\tnsvcgen.exe", true});
  InstallService(*m, {kSuite, "Nv " + kSuite, "", false});
  ServiceSetupScript setup;
  setup.removeDelayMs = 2500;
  InstallServiceSetupProgram(*m, common + "\\GenSvcSetup.exe", setup);
  InstallLanternProgram(*m, suite + "\\NvLantern.exe", {kSuite, std::nullopt});
  InstallDriveInstaller(*m, suite + "\\virtualPRiSM\\MountPrep.exe");
  m->files.DeleteFile(suite + "\\virtualPRiSM\\MountPrep.exe");  // defined, not yet installed
  m->programs.Find(FileSystem::KeyOf(m->systemDirectory + "\\Regsvr32.exe"))->runMs = 50;
  m->windows.OpenForeign(*m, {"NvLantern", kSuite, suite + "\\NvLantern.exe", 1200});
  m->windows.OpenForeign(*m, {"Other", "", "", std::nullopt});
  // Held until 500 ms from now; after loading, the release comes 500 ms after the load.
  HoldFile(*m, "C:\\" + kTable + "\\" + kSoft + ".dat", kGenericRead | kGenericWrite, 0, 500);
  // With no release time the hold lasts until a restart.
  HoldFile(*m, "C:\\PROGRAM FILES\\spelled apart.txt", kGenericRead, kFileShareRead | kFileShareDelete);
  m->transcript.clear();
  return m;
}

std::string Leaf(const std::string& path) {
  const std::string parent = FileSystem::ParentOf(path);
  // When the parent is three characters long, as a drive root is, no separator follows it. With
  // parent "C:\Prog" (7 characters), the leaf starts at index 8.
  return path.substr(parent.size() + (parent.size() == 3 ? 0 : 1));
}

void ExpectSameMachine(const Machine& a, const Machine& b) {
  // Settings are compared through their machine.ini text, so any setting that saves differently
  // makes them differ.
  EXPECT_EQ(*WriteMachineIni(SettingsOf(a)), *WriteMachineIni(SettingsOf(b)));
  EXPECT_EQ(a.os.wow64, b.os.wow64);
  EXPECT_EQ(a.files.HasWow64Redirection(), b.files.HasWow64Redirection());
  EXPECT_TRUE(a.registry == b.registry);
  std::vector<std::string> keysA, keysB;
  for (const auto& [key, node] : a.files.Nodes()) keysA.push_back(key);
  for (const auto& [key, node] : b.files.Nodes()) keysB.push_back(key);
  // Key lists are compared first, so the at() lookups below cannot throw on a missing node.
  ASSERT_EQ(keysA, keysB);
  for (const auto& [key, x] : a.files.Nodes()) {
    const FsNode& y = b.files.Nodes().at(key);
    // Paths are converted to UTF-8 so that the trace prints readably.
    SCOPED_TRACE(formats::Cp932ToUtf8(x.path));
    // Nodes are matched by key, and only the last name of each path is compared.
    EXPECT_EQ(Leaf(x.path), Leaf(y.path));
    EXPECT_EQ(x.directory, y.directory);
    EXPECT_EQ(x.attributes, y.attributes);
    EXPECT_EQ(x.creation, y.creation);
    EXPECT_EQ(x.lastAccess, y.lastAccess);
    EXPECT_EQ(x.lastWrite, y.lastWrite);
    EXPECT_EQ(*x.data, *y.data);
  }
}

// Every file under dir by relative path, with its bytes ("/" for folders).
std::map<std::string, std::string> TreeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    tree[fs::relative(e.path(), dir).string()] = e.is_directory() ? "/" : ReadHost(e.path());
  // Folders map to "/", which no file content compared here equals, so a file and a folder at the
  // same place differ.
  return tree;
}

TEST(MachineFolderTest, SavingThenLoadingGivesTheSameMachine) {
  const auto machine = TrickyMachine();
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveMachineFolder(*machine, dir.path() / "m", &error)) << error;
  const auto loaded = LoadMachineFolder(dir.path() / "m", &error);
  ASSERT_TRUE(loaded) << error;
  ExpectSameMachine(*machine, *loaded);
  EXPECT_EQ(std::vector<int>(loaded->windows.messageBoxAnswers.begin(), loaded->windows.messageBoxAnswers.end()),
            (std::vector<int>{6, 7, 4}));
  EXPECT_EQ(loaded->clock.NowFileTime(), machine->clock.NowFileTime());
  EXPECT_TRUE(loaded->registryPermissions.IsWriteDenied(RootKey::kLocalMachine, "software\\nv\\x"));
  EXPECT_FALSE(loaded->registryPermissions.IsWriteDenied(RootKey::kLocalMachine, "SOFTWARE\\Other"));

  // Saving the loaded machine writes the same folder, byte for byte.
  ASSERT_TRUE(SaveMachineFolder(*loaded, dir.path() / "again", &error)) << error;
  EXPECT_EQ(TreeOf(dir.path() / "m"), TreeOf(dir.path() / "again"));
}

TEST(MachineFolderTest, OtherProgramsComeBackAndActAsBefore) {
  TempDir dir;
  std::string error;
  const auto machine = TrickyMachine();
  ASSERT_TRUE(SaveMachineFolder(*machine, dir.path() / "m", &error)) << error;
  const auto m = LoadMachineFolder(dir.path() / "m", &error);
  ASSERT_TRUE(m) << error;
  EXPECT_TRUE(m->transcript.empty()) << "loading is no event of the machine";
  const std::string common = "C:\\Program Files\\Common Files\\Nv\\QLXCommon\\";
  const std::string suite = "C:\\Program Files\\" + kSuite + "\\";
  ScopedMachine current(*m);
  auto writable = [&](const std::string& path) {
    return platform::CreateFileA(path.c_str(), kGenericWrite, kFileShareRead, kOpenExisting, kAttrNormal).IsValid();
  };

  // A file held until 500 ms after the save is let go 500 ms after the load.
  const std::string held = "C:\\" + kTable + "\\" + kSoft + ".dat";
  EXPECT_FALSE(writable(held));
  // One millisecond before release the file is still held, and at exactly 500 ms it is let go.
  m->PassTime(499);
  EXPECT_FALSE(writable(held));
  m->PassTime(1);
  EXPECT_TRUE(writable(held));

  // The running service holds its program; the stopped one holds nothing.
  ASSERT_TRUE(m->services.Find("TNSVCG"));
  EXPECT_FALSE(writable(common + "tnsvcgen.exe"));
  ASSERT_TRUE(m->services.Find(kSuite));
  EXPECT_EQ(m->services.Find(kSuite)->displayName, "Nv " + kSuite);
  EXPECT_FALSE(m->services.Find(kSuite)->running);

  // The setup program removes the service 2.5 s after "-D" and installs it
  // again 1 s after a start without argument.
  EXPECT_GT(StartProgram(*m, "open", common + "GenSvcSetup.exe", "-D", "", 1), 32);
  m->PassTime(2499);
  EXPECT_TRUE(m->services.Find("tnsvcg"));
  m->PassTime(1);
  EXPECT_FALSE(m->services.Find("tnsvcg"));
  // Once the service is removed, its program file is no longer held.
  EXPECT_TRUE(writable(common + "tnsvcgen.exe"));
  EXPECT_GT(StartProgram(*m, "open", common + "GenSvcSetup.exe", "", "", 1), 32);
  m->PassTime(1000);
  EXPECT_TRUE(m->services.Find("tnsvcg"));

  // The Lantern window closes 1.2 s after WM_CLOSE, the other one never;
  // the Lantern program, started again, opens a window that never closes.
  const WindowHandle lantern = m->windows.FindTopLevel("NvLantern", nullptr);
  ASSERT_TRUE(lantern);
  EXPECT_EQ(m->windows.Get(lantern)->text, kSuite);
  const WindowHandle other = m->windows.FindTopLevel("other", nullptr);
  ASSERT_TRUE(other);
  m->windows.Send(*m, lantern, wm::kClose, 0, 0);
  m->windows.Send(*m, other, wm::kClose, 0, 0);
  m->PassTime(1199);
  EXPECT_TRUE(m->windows.Get(lantern));
  m->PassTime(1);
  EXPECT_FALSE(m->windows.Get(lantern));
  EXPECT_TRUE(m->windows.Get(other));
  EXPECT_GT(StartProgram(*m, "open", suite + "NvLantern.exe", "", "", 1), 32);
  const WindowHandle again = m->windows.FindTopLevel("NvLantern", nullptr);
  ASSERT_TRUE(again);
  // A window opened by a fresh start has no close delay, unlike the saved one.
  EXPECT_EQ(m->windows.Get(again)->closeAfterMs, std::nullopt);

  // The drive installer is defined before its file is there.
  EXPECT_EQ(StartProgram(*m, "open", suite + "virtualPRiSM\\MountPrep.exe", "", "", 1), 2);
  m->files.PutFile(suite + "virtualPRiSM\\MountPrep.exe", {'M', 'Z'}, m->clock.NowFileTime());
  EXPECT_GT(StartProgram(*m, "open", suite + "virtualPRiSM\\MountPrep.exe", "", "", 1), 32);
  EXPECT_EQ(m->programs.Find(FileSystem::KeyOf(suite + "virtualPRiSM\\MountPrep.exe"))->starts, 1);

  // The other file stays held until a restart.
  EXPECT_FALSE(writable("C:\\Program Files\\spelled apart.txt"));
}

TEST(MachineFolderTest, ARegistryWhoseBytesPassForUtf8LoadsBackTheSame) {
  // "ﾃｨ" is C3 A8 in code page 932, which is also the UTF-8 of "è".
  Machine m;
  // The value is deliberately bytes that are also valid UTF-8, so saving must not treat them as
  // UTF-8 text.
  m.registry.CreateKey(RootKey::kCurrentUser, "Software\\Nv")->SetValue("Name", kRegSz, "\xC3\xA8" + std::string(1, '\0'));
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveMachineFolder(m, dir.path() / "m", &error)) << error;
  const auto loaded = LoadMachineFolder(dir.path() / "m", &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_TRUE(loaded->registry == m.registry);
}

TEST(MachineFolderTest, TheFolderShowsFilesWhereTheyReallyAre) {
  const auto machine = TrickyMachine();
  TempDir dir;
  ASSERT_TRUE(SaveMachineFolder(*machine, dir.path()));
  const fs::path c = dir.path() / "drive_c";
  // A file written through the redirected view is stored where it really is, under SysWOW64.
  EXPECT_EQ(ReadHost(c / "Windows" / "SysWOW64" / "seen as system32.dll"), "32");
  EXPECT_EQ(ReadHost(c / "Windows" / "system32" / "nv64.dll"), "64");
  EXPECT_FALSE(fs::exists(c / "Windows" / "system32" / "seen as system32.dll"));
  // Host names are UTF-8; "C:\表\ソフト.dat" is one folder and one file.
  EXPECT_TRUE(fs::is_regular_file(c / formats::Cp932ToUtf8(kTable) / (formats::Cp932ToUtf8(kSoft) + ".dat")));
  EXPECT_TRUE(fs::is_directory(c / "Program Files" / formats::Cp932ToUtf8(kSuite) / "empty"));
  EXPECT_EQ(ReadHost(dir.path() / "drive_d" / "data" / "x.txt"), "d");
  const std::string manifest = ReadHost(dir.path() / "drive_c.attributes");
  // A manifest line holds the attributes as eight hex digits, the creation, access and write times
  // as numbers, and the path relative to the drive, with backslashes and in UTF-8.
  EXPECT_NE(manifest.find("00000021 133000000000000001 133100000000000002 133200000000000003 Program Files\\" +
                          formats::Cp932ToUtf8(kSuite) + "\\" + formats::Cp932ToUtf8(kReadme) + "\n"),
            std::string::npos)
      << manifest;
  EXPECT_NE(ReadHost(dir.path() / "drive_d.attributes").find("00000026 8 9 10 data\\x.txt\n"), std::string::npos);
}

TEST(MachineFolderTest, TheSampleMachinesLoad) {
  const fs::path samples = fs::path(UPD_SOURCE_DIR) / "tests" / "fixtures" / "machines";
  int count = 0;
  for (const auto& e : fs::directory_iterator(samples)) {
    if (!e.is_directory()) continue;
    SCOPED_TRACE(e.path().string());
    std::string error;
    EXPECT_TRUE(LoadMachineFolder(e.path(), &error)) << error;
    ++count;
  }
  // At least two sample machines must be present, so an empty or misplaced fixtures folder fails
  // the test.
  EXPECT_GE(count, 2);
}

// A folder that loads: a machine.ini, drive_c with a file and a folder.
void MakeBase(const fs::path& dir) {
  // The smallest folder that loads: a machine.ini with one section, one file and one folder on
  // drive C.
  WriteHost(dir / "machine.ini", "[Machine]\n");
  WriteHost(dir / "drive_c" / "a.txt", "a");
  fs::create_directories(dir / "drive_c" / "dir");
}

TEST(MachineFolderTest, BrokenFilesAreRefusedWithTheirNameAndLine) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> breakIt;
    std::string error;  // the start of the message
  };
  const auto manifest = [](std::string text) {
    // Builds a breaking step that writes the given text as drive C's manifest.
    return [text](const fs::path& d) { WriteHost(d / "drive_c.attributes", text); };
  };
  // Line numbers in the messages count comment lines and blank lines, with CR LF as one break, as
  // the "path twice" and "too long" cases show. Nine hex digits are too many for an attribute
  // value. Manifest paths match files ignoring case, including full-width letters.
  const Case cases[] = {
      {"no machine.ini", [](const fs::path& d) { fs::remove(d / "machine.ini"); }, "machine.ini: missing"},
      {"machine.ini", [](const fs::path& d) { WriteHost(d / "machine.ini", "[OS]\nMajor=x\n"); },
       "machine.ini: line 2: Major: 'x'"},
      {"registry.reg",
       [](const fs::path& d) { WriteHost(d / "registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:xyz\n"); },
       "registry.reg: line 4: "},
      {"registry.reg header", [](const fs::path& d) { WriteHost(d / "registry.reg", "REGEDIT3\n"); },
       "registry.reg: line 1: "},
      {"attributes not hex", manifest("zz - - - a.txt\n"),
       "drive_c.attributes: line 1: 'zz' is not a hexadecimal attribute value"},
      {"attributes too long", manifest("# c\n123456789 - - - a.txt\n"),
       "drive_c.attributes: line 2: '123456789' is not a hexadecimal"},
      {"a bad time", manifest("20 - yesterday - a.txt\n"),
       "drive_c.attributes: line 1: access time 'yesterday' is neither"},
      {"no path", manifest("20 - - -\n"), "drive_c.attributes: line 1: expected ATTRIBUTES CREATION ACCESS WRITE PATH"},
      {"a path that names nothing", manifest("20 - - - b.txt\n"),
       "drive_c.attributes: line 1: no file or folder 'b.txt' in drive_c"},
      {"a path twice", manifest("20 - - - a.txt\r\n\r\n21 - - - A.TXT\r\n"),
       "drive_c.attributes: line 3: 'A.TXT' again (first at line 1)"},
      {"a folder without 0x10", manifest("0 - - - dir\n"),
       "drive_c.attributes: line 1: 'dir' is a folder: its attributes must include 0x10"},
      {"a file with 0x10", manifest("30 - - - a.txt\n"), "drive_c.attributes: line 1: 'a.txt' is a file"},
      {"not UTF-8 after the mark", manifest("\xEF\xBB\xBF" "20 - - - \xFF\n"),
       "drive_c.attributes: line 1: not UTF-8 text"},
      {"a manifest for a drive without files", [](const fs::path& d) {
         // Drive D is declared but has no drive_d folder, so the manifest's path finds nothing.
         WriteHost(d / "machine.ini", "[Drives]\nD=1\n");
         WriteHost(d / "drive_d.attributes", "20 - - - x\n");
       },
       "drive_d.attributes: line 1: no file or folder 'x' in drive_d"},
      {"a drive folder of no drive", [](const fs::path& d) { fs::create_directory(d / "drive_d"); },
       "drive_d: the machine has no drive D:"},
      {"a manifest of no drive", [](const fs::path& d) { WriteHost(d / "drive_e.attributes", ""); },
       "drive_e.attributes: the machine has no drive E:"},
      {"a drive folder in capitals", [](const fs::path& d) { fs::create_directory(d / "drive_D"); },
       "drive_D: drive folders are named in lower case (drive_d)"},
      {"drive_c is a file",
       [](const fs::path& d) {
         fs::remove_all(d / "drive_c");
         WriteHost(d / "drive_c", "");
       },
       "drive_c: is not a folder"},
      {"a name with no code page 932 form",
       [](const fs::path& d) { WriteHost(d / "drive_c" / "dir" / "\xF0\x9F\x98\x80.txt", ""); },
       "drive_c/dir/\xF0\x9F\x98\x80.txt: the name has no exact code page 932 form"},
      {"a name that is not UTF-8", [](const fs::path& d) { WriteHost(d / "drive_c" / "\xFF.txt", ""); },
       "drive_c/\xFF.txt: the name has no exact code page 932 form"},
      {"a colon", [](const fs::path& d) { WriteHost(d / "drive_c" / "a:b", ""); },
       "drive_c/a:b: Windows cannot use this name: it holds the character ':'"},
      {"a final dot", [](const fs::path& d) { fs::create_directory(d / "drive_c" / "dir" / "x."); },
       "drive_c/dir/x.: Windows cannot use this name: it ends in a dot or a space"},
      {"names equal ignoring case", [](const fs::path& d) { WriteHost(d / "drive_c" / "A.TXT", ""); },
       "drive_c/a.txt: the same name as A.TXT when case is ignored"},
      {"full-width names equal ignoring case",
       [](const fs::path& d) {
         WriteHost(d / "drive_c" / "\xEF\xBD\x81", "");  // ａ
         WriteHost(d / "drive_c" / "\xEF\xBC\xA1", "");  // Ａ
       },
       "drive_c/\xEF\xBD\x81: the same name as \xEF\xBC\xA1 when case is ignored"},
      {"a symbolic link", [](const fs::path& d) { fs::create_symlink("a.txt", d / "drive_c" / "link"); },
       "drive_c/link: is a symbolic link"},
      {"a file where the system folder must be",
       [](const fs::path& d) { WriteHost(d / "drive_c" / "Windows" / "system32", ""); },
       "drive_c/Windows/system32: the machine keeps its own folder here"},
      {"a running service without its program",
       [](const fs::path& d) { WriteHost(d / "machine.ini", "[Services]\ntnsvcg=C:\\missing.exe\n"); },
       "machine.ini: line 2: the service tnsvcg: its program C:\\missing.exe is no file of the machine"},
      {"a held file that is not there",
       [](const fs::path& d) { WriteHost(d / "machine.ini", "[Machine]\n[HeldFiles]\nC:\\dir=never\n"); },
       "machine.ini: line 3: C:\\dir: no file of the machine to hold"},
      {"a file held by two programs that do not share it",
       [](const fs::path& d) {
         WriteHost(d / "machine.ini", "[Services]\nsvc=C:\\a.txt\n[HeldFiles]\nC:\\A.TXT=never|access=write\n");
       },
       "machine.ini: line 4: C:\\A.TXT: cannot be held so"},
      {"a folder where a system library must be",
       [](const fs::path& d) { fs::create_directories(d / "drive_c" / "windows" / "SYSTEM32" / "kernel32.dll"); },
       "drive_c/windows/SYSTEM32/kernel32.dll: the machine keeps its own file here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeBase(dir.path());
    std::string error;
    // The untouched base must load first, so any failure below comes from the one breaking step.
    ASSERT_TRUE(LoadMachineFolder(dir.path(), &error)) << error;
    c.breakIt(dir.path());
    EXPECT_FALSE(LoadMachineFolder(dir.path(), &error));
    // Only the start of the message is compared, so the text after it may vary.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
}

TEST(MachineFolderTest, TimesThatNoLineGivesAreTheMachinesNotTheHosts) {
  TempDir dir;
  MakeBase(dir.path());
  WriteHost(dir.path() / "machine.ini", "[Machine]\nClock=2012-03-12T01:30:00Z\n");
  WriteHost(dir.path() / "drive_c" / "dir" / "b.txt", "b");
  WriteHost(dir.path() / "drive_c" / "dir" / "c.txt", "c");
  // The host's times (2020-01-01T00:00:00.1234567Z here; whenever git checked
  // the files out elsewhere) must not reach the machine.
  const std::chrono::sys_time<std::chrono::nanoseconds> when{std::chrono::nanoseconds(1577836800123456700ll)};
  for (const char* p : {"a.txt", "dir", "dir/b.txt", "dir/c.txt"})
    fs::last_write_time(dir.path() / "drive_c" / p, std::chrono::file_clock::from_sys(when));
  // "-" keeps a default; paths match ignoring case, with "/" or "\".
  WriteHost(dir.path() / "drive_c.attributes",
            "; a.txt and dir have no line\n"
            "  23  2024-01-02T03:04:05.5Z  -  42   DIR/B.TXT  \n"
            "20 - 7 - dir\\c.txt\n");
  std::string error;
  const auto m = LoadMachineFolder(dir.path(), &error);
  ASSERT_TRUE(m) << error;
  const std::uint64_t clock = 129759894000000000ull;  // 2012-03-12T01:30:00Z
  struct Case {
    const char* path;
    Dword attributes;
    std::uint64_t creation, access, write;
  };
  // A file with no line gets Archive, and a folder gets Directory; all times are the clock's
  // start.
  const Case cases[] = {
      {"C:\\a.txt", kAttrArchive, clock, clock, clock},
      {"C:\\dir", kAttrDirectory, clock, clock, clock},
      // A "-" creation or access time is the line's write time.
      {"C:\\dir\\b.txt", 0x23, 133486382455000000ull, 42, 42},
      // A "-" write time is the machine's clock at its start.
      {"C:\\dir\\c.txt", 0x20, clock, 7, clock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FsNode* node = m->files.Find(c.path);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->attributes, c.attributes);
    EXPECT_EQ(node->creation.Value(), c.creation);
    EXPECT_EQ(node->lastAccess.Value(), c.access);
    EXPECT_EQ(node->lastWrite.Value(), c.write);
  }
  EXPECT_EQ(*m->files.Find("C:\\dir\\b.txt")->data, Data("b"));
}

TEST(MachineFolderTest, TheMachinesOwnFilesFollowItsSettings) {
  TempDir dir;
  WriteHost(dir.path() / "machine.ini",
            "[Machine]\nSystemDirectory=C:\\WINDOWS\\SYSTEM\nTempPath=C:\\WINDOWS\\TEMP\\\n"
            "Clock=2024-01-02T03:04:05.5Z\n[OS]\nVersion=win98\n"
            "[Registry]\nHKEY_LOCAL_MACHINE\\Software=read-only\n");
  // This path matches C:\WINDOWS\SYSTEM ignoring case, so its bytes become the content of
  // lz32.dll.
  WriteHost(dir.path() / "drive_c" / "Windows" / "System" / "LZ32.DLL", "mine");
  std::string error;
  const auto m = LoadMachineFolder(dir.path(), &error);
  ASSERT_TRUE(m) << error;
  const FsNode* kernel32 = m->files.Find("C:\\WINDOWS\\SYSTEM\\kernel32.dll");
  ASSERT_TRUE(kernel32);
  // Files the machine makes itself carry the clock's start from machine.ini, not the host's time.
  EXPECT_EQ(kernel32->lastWrite.Value(), 133486382455000000ull);  // made at the clock's start
  EXPECT_EQ(*m->files.Find("C:\\WINDOWS\\SYSTEM\\lz32.dll")->data, Data("mine"));
  EXPECT_TRUE(m->files.Find("C:\\WINDOWS\\SYSTEM\\drivers"));
  EXPECT_TRUE(m->files.Find("C:\\WINDOWS\\TEMP"));
  // Setting the system folder means the usual system32 is not made at all.
  EXPECT_FALSE(m->files.Find("C:\\Windows\\system32"));
  EXPECT_EQ(m->os.version.minorVersion, 10u);
  EXPECT_FALSE(m->os.wow64);
  EXPECT_TRUE(m->registryPermissions.IsWriteDenied(RootKey::kLocalMachine, "SOFTWARE\\x"));
  EXPECT_FALSE(m->registryPermissions.IsWriteDenied(RootKey::kCurrentUser, "Software"));
}

TEST(MachineFolderTest, SavingRefusesWhatCouldNotLoadBackAndLeavesTheTargetAsFound) {
  struct Case {
    const char* what;
    std::function<void(Machine&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"a name that is not code page 932 text",
       [](Machine& m) { m.files.PutFile("C:\\bad\x81.txt", {}, {}); },
       "drive_c: C:\\bad"},
      {"a name Windows cannot use", [](Machine& m) { m.files.PutFile("C:\\a*b.txt", {}, {}); },
       "drive_c: C:\\a*b.txt: cannot be kept in a machine folder: it holds the character '*'"},
      {"a registry key name with a line break",
       [](Machine& m) { m.registry.CreateKey(RootKey::kCurrentUser, "a\nb"); }, "registry.reg: "},
      {"a setting with a line break", [](Machine& m) { m.commandLine = "a\r\nb"; },
       "machine.ini: CommandLine holds a line break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    c.change(m);
    TempDir dir;
    std::string error;
    EXPECT_FALSE(SaveMachineFolder(m, dir.path() / "new", &error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    // A refused save must not leave a partly written folder behind.
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
    // Saving into an existing empty folder is allowed in itself, but must also leave that folder
    // empty when it fails.
    EXPECT_FALSE(SaveMachineFolder(m, dir.path(), &error));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }

  Machine m;
  TempDir dir;
  WriteHost(dir.path() / "notes.txt", "mine");
  std::string error;
  // A target that holds anything is refused before any check of the machine, and its contents stay
  // untouched.
  EXPECT_FALSE(SaveMachineFolder(m, dir.path(), &error));
  EXPECT_NE(error.find("exists and is not an empty folder"), std::string::npos) << error;
  EXPECT_EQ(TreeOf(dir.path()), (std::map<std::string, std::string>{{"notes.txt", "mine"}}));
}

}  // namespace
}  // namespace platform::sim
