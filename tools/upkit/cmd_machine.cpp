// upkit machine show|check|wine-plan|registry DIR: loads a machine folder (see
// platform/sim/machine_folder.h), so that people who describe machines by
// hand find their mistakes, and scripts/machine-to-wine.sh learns how to
// build a Wine prefix from one.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/cp932.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/wine_version.h"
#include "tools/upkit/commands.h"

namespace upkit {

namespace {

namespace sim = platform::sim;

// CmdMachine prints this to stderr, and returns 2, unless it gets exactly one known subcommand
// followed by one folder.
constexpr char kUsage[] =
    "upkit: machine: usage: upkit machine show|check|wine-plan|registry DIR\n"
    "  show       print a summary of the machine the folder describes\n"
    "  check      load the folder and report the first error\n"
    "  wine-plan  print what scripts/machine-to-wine.sh needs (tab-separated lines)\n"
    "  registry   print the machine's registry as a REGEDIT4 file (code page 932)\n";

// Counts the keys below key and the values in and below it.
void CountRegistry(const sim::RegKey& key, std::size_t* keys, std::size_t* values) {
  *values += key.values().size();
  // Each subkey adds one before the recursion, so the key passed in never counts itself, though
  // its values do. Example: a root whose two subkeys hold three values between them gives keys 2
  // and values 3, plus the root's own values.
  for (const sim::RegKey& sub : key.subkeys()) {
    ++*keys;
    CountRegistry(sub, keys, values);
  }
}

// Machine texts are held as code page 932 bytes, and every name, path and title printed below goes
// through this to reach the terminal as UTF-8.
std::string Utf8(std::string_view ansi) { return formats::Cp932ToUtf8(ansi); }

// Example: major 5, minor 1, build 2600 on the NT platform gives "Windows NT 5.1 build 2600". Any
// platform id other than NT or 9x is labelled Win32s.
std::string RecordText(const platform::OsVersionInfoEx& v) {
  const char* family = v.platformId == platform::kVerPlatformWin32Nt        ? "NT"
                       : v.platformId == platform::kVerPlatformWin32Windows ? "9x"
                                                                            : "Win32s";
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "Windows %s %u.%u build %u", family, v.majorVersion, v.minorVersion,
                v.buildNumber);
  std::string text = buffer;
  // csdVersion is a fixed array that need not end in a NUL, so its length is bounded by the array
  // size.
  const std::string csd(v.csdVersion, strnlen(v.csdVersion, sizeof v.csdVersion));
  if (!csd.empty()) text += " \"" + Utf8(csd) + "\"";
  // Service pack numbers, suite mask and product type are appended only for the NT family.
  if (v.platformId == platform::kVerPlatformWin32Nt) {
    std::snprintf(buffer, sizeof buffer, ", SP %u.%u, suite 0x%04X, product type %u", v.servicePackMajor,
                  v.servicePackMinor, v.suiteMask, v.productType);
    text += buffer;
  }
  return text;
}

// Compares every field that RecordText prints, so records that print differently never compare
// equal. The csdVersion comparison stops at a NUL or at the array size.
bool SameRecord(const platform::OsVersionInfoEx& a, const platform::OsVersionInfoEx& b) {
  return a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion && a.buildNumber == b.buildNumber &&
         a.platformId == b.platformId && std::strncmp(a.csdVersion, b.csdVersion, sizeof a.csdVersion) == 0 &&
         a.servicePackMajor == b.servicePackMajor && a.servicePackMinor == b.servicePackMinor &&
         a.suiteMask == b.suiteMask && a.productType == b.productType;
}

// Returns "N ms", or never's text for none.
std::string MsText(std::optional<std::uint64_t> ms, const char* never) {
  // An empty optional gives the caller's own wording, such as "a restart", and a value of 1500
  // gives "1500 ms".
  return ms ? std::to_string(*ms) + " ms" : std::string(never);
}

// Prints what other programs do: services, windows, programs, held files.
void ShowOtherPrograms(const sim::MachineSettings& s) {
  // Each of the four lists prints a "none" line when empty, and otherwise one line per entry in
  // the settings' order.
  if (s.services.empty()) std::printf("services: none\n");
  for (const sim::ServiceSetting& service : s.services)
    std::printf("service %s: %s, %s%s\n", Utf8(service.name).c_str(),
                service.binaryPath.empty() ? "no program" : Utf8(service.binaryPath).c_str(),
                service.running ? "running" : "stopped",
                service.displayName.empty() ? "" : (", shown as \"" + Utf8(service.displayName) + "\"").c_str());
  if (s.windows.empty()) std::printf("windows: none\n");
  for (const sim::WindowSetting& window : s.windows)
    std::printf("window %s \"%s\": of %s, %s\n", Utf8(window.className).c_str(), Utf8(window.title).c_str(),
                window.program.empty() ? "a program not told" : Utf8(window.program).c_str(),
                window.closeAfterMs ? ("closes " + MsText(window.closeAfterMs, "") + " after WM_CLOSE").c_str()
                                    : "does not close on WM_CLOSE");
  if (s.programs.empty()) std::printf("programs: none besides Regsvr32.exe\n");
  for (const sim::ProgramSetting& program : s.programs) {
    std::string settings;
    // Each setting is appended as " | name=value", and only the value is converted from code page
    // 932.
    for (const auto& [name, value] : program.settings) settings += " | " + name + "=" + Utf8(value);
    std::printf("program %s: %s%s\n", Utf8(program.path).c_str(), program.kind.c_str(), settings.c_str());
  }
  if (s.heldFiles.empty()) std::printf("held files: none\n");
  for (const sim::HeldFileSetting& held : s.heldFiles)
    std::printf("held file %s: access %s, share %s, until %s\n", Utf8(held.path).c_str(),
                sim::AccessRightsText(held.access).c_str(), sim::ShareRightsText(held.share).c_str(),
                MsText(held.releaseAfterMs, "a restart").c_str());
}

void Show(const sim::Machine& m, const std::string& dir) {
  // Drives, clock, answers and the other-program lists come from the settings derived from m,
  // while paths, OS and registry are read from m itself.
  const sim::MachineSettings s = sim::SettingsOf(m);
  std::printf("machine folder: %s\n", dir.c_str());
  std::printf("os: %s, %s (Wine: %s)\n", RecordText(m.os.version).c_str(), m.os.wow64 ? "64-bit" : "32-bit",
              sim::WineVersionFor(m.os.version).c_str());
  for (const auto& [letter, freeBytes] : s.drives) {
    std::size_t files = 0, folders = 0;
    // KeyOf turns "C:\" into the key form the file tree uses, so the prefix test below matches
    // this drive's keys at any depth.
    const std::string root = sim::FileSystem::KeyOf(std::string(1, letter) + ":\\");
    for (const auto& [key, node] : m.files.Nodes()) {
      // The drive root is skipped, and every other node under it is counted as a folder or a file.
      if (key == root || key.compare(0, root.size(), root) != 0) continue;
      ++(node.directory ? folders : files);
    }
    std::printf("drive %c: %llu bytes free, %zu files, %zu folders\n", letter,
                static_cast<unsigned long long>(freeBytes), files, folders);
  }
  std::size_t keys = 0, values = 0;
  // Counts start at each root key, so the roots add no keys of their own.
  for (sim::RootKey root : sim::kAllRootKeys) CountRegistry(m.registry.Root(root), &keys, &values);
  std::printf("registry: %zu keys, %zu values\n", keys, values);
  std::printf("program: %s\n", Utf8(m.programPath).c_str());
  std::printf("command line: %s\n", Utf8(m.commandLine).c_str());
  std::printf("system folder: %s\n", Utf8(m.systemDirectory).c_str());
  std::printf("temporary folder: %s\n", Utf8(m.tempPath).c_str());
  std::printf("clock: %s\n", sim::FormatIsoFileTime(s.clock).c_str());
  std::string answers;
  for (int a : s.messageBoxAnswers) {
    if (!answers.empty()) answers += ',';
    answers += sim::AnswerName(a);
  }
  std::printf("message box answers: %s\n", answers.empty() ? "(none: every box is declined)" : answers.c_str());
  ShowOtherPrograms(s);
}

// Prints the lines machine-to-wine.sh reads: "arch", "version", "note" and
// one "dir" or "file" line per entry of drive_c.
int WinePlan(const sim::Machine& m, const std::string& dir) {
  const std::string version = sim::WineVersionFor(m.os.version);
  std::printf("arch\t%s\nversion\t%s\n", m.os.wow64 ? "win64" : "win32", version.c_str());
  // A note is printed only when Wine's own record for that version is known and differs from the
  // machine's. An unknown version adds nothing.
  if (auto wine = sim::OsStateNamed(version); wine && !SameRecord(wine->version, m.os.version))
    std::printf("note\tthe machine's record (%s) differs from what Wine reports for %s (%s); the prefix shows Wine's\n",
                RecordText(m.os.version).c_str(), version.c_str(), RecordText(wine->version).c_str());
  // Only drive C is carried into the prefix, so every other drive from D to Z that exists gets a
  // note.
  for (char letter = 'D'; letter <= 'Z'; ++letter)
    if (m.files.HasDrive(letter)) std::printf("note\tdrive %c: is not carried into the prefix\n", letter);
  std::string error;
  // When reading drive C from the folder fails, the arch, version and note lines have already been
  // printed, and the status is 1.
  const auto entries = sim::ReadMachineDrive(dir, 'C', sim::SettingsOf(m).clock, &error);
  if (!entries) {
    std::fprintf(stderr, "upkit: machine: %s\n", error.c_str());
    return 1;
  }
  // Each line holds the kind, the attributes as eight hex digits, the last write and last access
  // times as Unix-seconds text, and the host path, separated by tabs.
  for (const sim::DriveEntry& e : *entries)
    std::printf("%s\t%08X\t%s\t%s\t%s\n", e.directory ? "dir" : "file", e.attributes,
                sim::UnixSecondsText(e.lastWrite).c_str(), sim::UnixSecondsText(e.lastAccess).c_str(),
                e.hostPath.c_str());
  return 0;
}

int CmdMachine(const std::vector<std::string>& args) {
  if (args.size() != 2 ||
      (args[0] != "show" && args[0] != "check" && args[0] != "wine-plan" && args[0] != "registry")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& dir = args[1];
  std::string error;
  // Every subcommand loads the folder first, so check is exactly a load that reports success.
  const auto machine = sim::LoadMachineFolder(dir, &error);
  if (!machine) {
    std::fprintf(stderr, "upkit: machine: %s: %s\n", dir.c_str(), error.c_str());
    return 1;
  }
  if (args[0] == "check") {
    std::printf("%s: ok\n", dir.c_str());
    return 0;
  }
  if (args[0] == "wine-plan") return WinePlan(*machine, dir);
  if (args[0] == "registry") {
    // Whatever form registry.reg has, Wine's regedit gets the ANSI form it
    // reads as the system code page.
    const auto text = sim::ExportRegFile(machine->registry, &error);
    if (!text) {
      std::fprintf(stderr, "upkit: machine: %s: registry.reg: %s\n", dir.c_str(), error.c_str());
      return 1;
    }
    // The exported bytes are written unchanged, so the code page 932 text is not re-encoded on the
    // way out.
    std::fwrite(text->data(), 1, text->size(), stdout);
    // A failed flush, such as on a closed pipe, becomes status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // After the three earlier branches, only show remains.
  Show(*machine, dir);
  return 0;
}

}  // namespace

}  // namespace upkit

UPKIT_COMMAND("machine", "machine show|check|wine-plan|registry DIR  load a machine folder and describe it",
              &upkit::CmdMachine);
