/*
 * Loads a simulated machine from a host folder and saves one back to an empty folder. The folder
 * holds machine.ini, an optional registry.reg, and for each drive letter a drive_x folder with a
 * drive_x.attributes manifest. LoadMachineFolder reads and checks every host file before Build
 * touches a fresh Machine, so a failed read leaves no partly built machine. Build lays down the
 * machine's own folders and libraries, then the drive content and registry, and last the services,
 * programs, windows and held files of other programs. SettingsOf turns a machine back into
 * settings, leaving out what every machine has; SaveMachineFolder writes them and removes what it
 * wrote on any failure.
 */
#include "platform/sim/machine_folder.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "formats/cp932.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/lz32_sim.h"
#include "platform/sim/os_state.h"
#include "platform/sim/program_kinds.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/system_programs.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

// Reads a host file whole; nothing when it does not exist, or (with
// *unreadable set) when it exists but cannot be read.
std::optional<std::string> ReadHostFile(const fs::path& p, bool* unreadable) {
  *unreadable = false;
  std::error_code ec;
  // An exists check that fails with an error counts as missing, not unreadable.
  if (!fs::exists(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  // A folder at the path counts as unreadable rather than missing.
  if (!in || fs::is_directory(p, ec)) {
    *unreadable = true;
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() catches a read error part way through; reaching the end of the file is normal.
  if (in.bad()) {
    *unreadable = true;
    return std::nullopt;
  }
  return bytes;
}

// Returns the folder name of a drive: "drive_c" for C.
std::string DriveFolderName(char letter) {
  // Expects an upper-case letter: 'D' gives drive_d.
  return std::string("drive_") + static_cast<char>(letter - 'A' + 'a');
}

// One drive of the folder with the content of its files, read before the
// machine is built so that a read error leaves nothing half made.
struct LoadedDrive {
  char letter = 'C';
  std::vector<DriveEntry> entries;
  std::vector<std::vector<std::uint8_t>> contents;  // by entry; empty for folders
};

// Sets *error (when given) and returns false.
bool Fail(std::string* error, std::string what) {
  if (error) *error = std::move(what);
  return false;
}

// Returns an absolute path with every level spelled as the machine keeps
// that folder (a file made as "C:\\PROGRAM FILES\\x" in "C:\\Program Files"
// is "C:\\Program Files\\x"), as the drive folders show it.
std::string SpelledPath(const FileSystem& files, const std::string& path) {
  const std::string parent = FileSystem::ParentOf(path);
  // A root or a short path has no parent to respell and is returned as is.
  if (parent == path || parent.size() < 3) return path;
  // Below a drive root the top level keeps the given spelling; the caller passes in a node's own
  // path, which supplies the machine's spelling.
  if (parent.size() == 3) return parent + path.substr(3);
  // e.g. C:\PROGRAM FILES\x: the parent's key finds the node spelled C:\Program Files, whose
  // parent is the root, giving C:\Program Files plus \x. A parent with no node keeps its spelling.
  const auto node = files.Nodes().find(FileSystem::KeyOf(parent));
  return SpelledPath(files, node != files.Nodes().end() ? node->second.path : parent) +
         path.substr(parent.size());
}

// true when program is the registration program that every machine has in
// its system folder (and, on a 64-bit machine, in SysWOW64), as it came.
bool IsMachinesOwnProgram(const Machine& m, const std::string& key, const SimProgram& program) {
  // All three must match what a fresh machine has; a Regsvr32 with settings or another run time is
  // saved like any other program.
  if (program.kind != "Regsvr32" || !program.settings.empty() || program.runMs != kRegsvr32RunMs) return false;
  return key == FileSystem::KeyOf(m.systemDirectory + "\\Regsvr32.exe") ||
         (m.os.wow64 && key == FileSystem::KeyOf(Wow64SystemFolder(m) + "\\Regsvr32.exe"));
}

// Returns "machine.ini: line N: " for a setting's line.
std::string IniLine(int line) { return "machine.ini: line " + std::to_string(line) + ": "; }

// Returns the node of the file at path (where it really is), or null.
const FsNode* ExistingFile(const Machine& m, const std::string& path) {
  const FsNode* node = m.files.Find(path);
  return node && !node->directory ? node : nullptr;
}

// Adds what other programs do to m (in its native view): services, programs,
// windows and held files. False with *error naming the line of machine.ini
// whose file is missing or cannot be held. The events this records are not
// kept: a loaded machine's transcript starts empty.
bool BuildOtherPrograms(Machine& m, const MachineSettings& s, std::string* error) {
  // Services come before held files, so a held file that clashes with a running service's hold is
  // the one reported.
  for (const ServiceSetting& setting : s.services) {
    const std::string where = IniLine(setting.line) + "the service " + formats::Cp932ToUtf8(setting.name) + ": ";
    // A stopped service, or one without a program path, needs no file.
    if (setting.running && !setting.binaryPath.empty() && !ExistingFile(m, setting.binaryPath))
      return Fail(error, where + "its program " + formats::Cp932ToUtf8(setting.binaryPath) +
                             " is no file of the machine (a running service holds it; say state=stopped otherwise)");
    SimService service;
    service.name = setting.name;
    service.displayName = setting.displayName;
    service.binaryPath = setting.binaryPath;
    service.running = setting.running;
    if (!InstallService(m, std::move(service))) return Fail(error, where + "it is there already");
    // A zero binaryHold after install means the running service did not get its program held.
    if (setting.running && !setting.binaryPath.empty() && !m.services.Find(setting.name)->binaryHold)
      return Fail(error, where + "its program cannot be held open (another program holds it without sharing)");
  }
  for (const ProgramSetting& setting : s.programs) {
    std::string why;
    auto program = MakeProgram(setting.kind, setting.settings, &why);
    if (!program) return Fail(error, IniLine(setting.line) + why);
    const auto where = m.files.Resolve(setting.path);
    // An unresolvable path is kept as written; either way the program table is keyed by KeyOf of
    // it.
    program->path = where ? *where : setting.path;
    const std::string key = FileSystem::KeyOf(program->path);
    m.programs.Define(key, std::move(*program));
  }
  for (const WindowSetting& setting : s.windows)
    m.windows.OpenForeign(m, {setting.className, setting.title, setting.program, setting.closeAfterMs});
  for (const HeldFileSetting& setting : s.heldFiles) {
    const std::string where = IniLine(setting.line) + formats::Cp932ToUtf8(setting.path) + ": ";
    if (!ExistingFile(m, setting.path)) return Fail(error, where + "no file of the machine to hold");
    if (!HoldFile(m, setting.path, setting.access, setting.share, setting.releaseAfterMs))
      return Fail(error, where + "cannot be held so (another program holds it without sharing that)");
  }
  m.transcript.clear();
  return true;
}

// Builds the machine of settings on the fresh machine m. False with *error
// when the drives' content collides with what the machine must have.
bool Build(Machine& m, const MachineSettings& s, Registry registry, const std::vector<LoadedDrive>& drives,
           std::string* error) {
  // Settings replace the paths and clock start before any folder is made, so the folders below use
  // the loaded paths and start time.
  m.commandLine = s.commandLine;
  m.programPath = s.programPath;
  m.systemDirectory = s.systemDirectory;
  m.tempPath = s.tempPath;
  m.clock.SetStart(s.clock);
  // The file system is emptied, dropping what the constructor made for the default paths; the
  // machine's own parts are laid down again below.
  m.files = FileSystem();
  for (const auto& [letter, freeBytes] : s.drives) {
    // A drive not yet present is added with its free bytes; an existing one only has them set.
    if (!m.files.HasDrive(letter)) m.files.AddDrive(letter, freeBytes);
    m.files.SetFreeBytes(letter, freeBytes);
  }

  // The machine's own folders and libraries, as a fresh machine has them.
  const FileTime start = m.clock.NowFileTime();
  for (const std::string& folder : {s.systemDirectory, s.systemDirectory + "\\drivers", s.tempPath})
    if (!m.files.MakeFolders(folder, start))
      return Fail(error, "machine.ini: the folder " + formats::Cp932ToUtf8(folder) + " cannot be made");
  // LZ32.DLL goes back into the new file system at the loaded system folder, and Regsvr32 into a
  // cleared program table.
  InstallLz32(m);
  m.programs = ProgramTable();
  InstallRegsvr32(m);
  // SetOs precedes MakeSixtyFourBit; SettingsOf keeps the two apart by saving bitness as
  // sixtyFourBit with os.wow64 cleared.
  SetOs(m, s.os);
  if (s.sixtyFourBit) MakeSixtyFourBit(m);

  // Drive content goes in through the native view for the rest of this function.
  ScopedNativeView native(m.files);
  std::vector<FsNode*> folders;
  std::vector<const DriveEntry*> folderEntries;
  for (const LoadedDrive& drive : drives) {
    const std::string root = std::string(1, drive.letter) + ":\\";
    for (std::size_t i = 0; i < drive.entries.size(); ++i) {
      const DriveEntry& entry = drive.entries[i];
      const std::string path = root + entry.path;
      const std::string where = DriveFolderName(drive.letter) + "/" + entry.hostPath;
      const FsNode* existing = m.files.Find(path);
      // An entry may reuse an item the machine already made when the kinds agree, e.g. a folder
      // drive_c/Windows; only a file where a folder is, or the reverse, fails.
      if (existing && existing->directory != entry.directory)
        return Fail(error, where + ": the machine keeps its own " + (existing->directory ? "folder" : "file") +
                               " here (the system folder, the temporary folder or a system library)");
      FsNode* node = nullptr;
      if (entry.directory) {
        if (m.files.MakeFolders(path, start)) node = m.files.Find(path);
      } else {
        // Entry i's bytes are contents[i], read before Build.
        node = m.files.PutFile(path, drive.contents[i], start, entry.attributes);
      }
      if (!node) return Fail(error, where + ": cannot be placed in the machine");
      // Attributes and times come from the manifest after placing, overwriting what PutFile or
      // MakeFolders set.
      node->attributes = entry.attributes;
      node->creation = entry.creation;
      node->lastAccess = entry.lastAccess;
      node->lastWrite = entry.lastWrite;
      if (entry.directory) {
        folders.push_back(node);
        folderEntries.push_back(&entry);
      }
    }
  }
  // Placing content may have touched its folders' times; the folder's word is final.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    folders[i]->creation = folderEntries[i]->creation;
    folders[i]->lastAccess = folderEntries[i]->lastAccess;
    folders[i]->lastWrite = folderEntries[i]->lastWrite;
  }

  m.registry = std::move(registry);
  for (const auto& [root, path] : s.readOnlyKeys) m.registryPermissions.DenyWrite(root, path);
  m.windows.messageBoxAnswers.assign(s.messageBoxAnswers.begin(), s.messageBoxAnswers.end());
  // Other programs come last, once the files they hold or run exist.
  return BuildOtherPrograms(m, s, error);
}

}  // namespace

MachineSettings SettingsOf(const Machine& machine) {
  // The current virtual time becomes the saved clock start, so a loaded machine begins where this
  // one was.
  MachineSettings s;
  s.commandLine = machine.commandLine;
  s.programPath = machine.programPath;
  s.systemDirectory = machine.systemDirectory;
  s.tempPath = machine.tempPath;
  s.clock = machine.clock.NowFileTime();
  // Every drive letter present is saved with its current free bytes.
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (machine.files.HasDrive(letter)) s.drives[letter] = machine.files.FreeBytes(letter);
  s.os = machine.os;
  s.sixtyFourBit = machine.os.wow64;
  // Bitness is saved on its own and wow64 cleared in os, because Build applies it through
  // MakeSixtyFourBit after SetOs.
  s.os.wow64 = false;
  s.messageBoxAnswers.assign(machine.windows.messageBoxAnswers.begin(), machine.windows.messageBoxAnswers.end());
  s.readOnlyKeys = machine.registryPermissions.DeniedKeys();

  std::set<std::uintptr_t> serviceHolds;
  for (const SimService& service : machine.services.All()) {
    s.services.push_back({service.name, service.binaryPath, service.displayName, service.running});
    // A running service's hold is left out of the held files, since loading the service takes it
    // again.
    if (service.binaryHold) serviceHolds.insert(service.binaryHold);
  }
  for (const SimWindow* window : machine.windows.All())
    if (window->foreign) s.windows.push_back({window->className, window->text, window->program, window->closeAfterMs});
  for (const auto& [key, program] : machine.programs.All()) {
    // The machine's own Regsvr32 is skipped; Build installs it on every load.
    if (IsMachinesOwnProgram(machine, key, program)) continue;
    const auto node = machine.files.Nodes().find(key);
    // The path is the file's own spelling when a node exists, else the program's path, else its
    // key.
    const std::string& path = node != machine.files.Nodes().end() ? node->second.path
                              : program.path.empty()             ? key
                                                                 : program.path;
    s.programs.push_back({SpelledPath(machine.files, path), program.kind, SettingsOfProgram(program)});
  }
  const std::uint64_t now = machine.clock.NowMs();
  for (std::uintptr_t hold : machine.files.ExternalHandles()) {
    const OpenFile* open = machine.files.Handle(hold);
    // A hold whose release time has passed is dropped; one releasing at 5000 with now at 2000 is
    // saved as releasing after 3000.
    if (serviceHolds.count(hold) || (open->releaseAtMs && *open->releaseAtMs <= now)) continue;
    const auto node = machine.files.Nodes().find(open->key);
    // A hold on a file no longer in the file system is not saved.
    if (node == machine.files.Nodes().end()) continue;
    s.heldFiles.push_back({SpelledPath(machine.files, node->second.path), open->access, open->share,
                           open->releaseAtMs ? std::optional<std::uint64_t>(*open->releaseAtMs - now) : std::nullopt});
  }
  return s;
}

std::optional<std::vector<DriveEntry>> ReadMachineDrive(const fs::path& folder, char letter, FileTime clockStart,
                                                        std::string* error) {
  const std::string name = DriveFolderName(letter);
  const std::string manifestName = name + ".attributes";
  bool unreadable = false;
  // The manifest is optional; only one that exists but cannot be read fails.
  const auto manifest = ReadHostFile(folder / manifestName, &unreadable);
  if (unreadable) {
    Fail(error, manifestName + ": cannot be read");
    return std::nullopt;
  }
  std::error_code ec;
  // A missing drive folder is passed on to ReadDriveFolder; a file of that name is refused.
  if (fs::exists(folder / name, ec) && !fs::is_directory(folder / name, ec)) {
    Fail(error, name + ": is not a folder");
    return std::nullopt;
  }
  return ReadDriveFolder(folder / name, name, manifest ? &*manifest : nullptr, manifestName, clockStart, error);
}

std::unique_ptr<Machine> LoadMachineFolder(const fs::path& folder, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    Fail(error, folder.string() + ": not a folder");
    return nullptr;
  }
  bool unreadable = false;
  const auto ini = ReadHostFile(folder / "machine.ini", &unreadable);
  if (!ini) {
    Fail(error, unreadable ? "machine.ini: cannot be read" : "machine.ini: missing (every machine folder has one)");
    return nullptr;
  }
  // A fresh machine's settings are the defaults ParseMachineIni starts from, for whatever
  // machine.ini leaves out.
  auto machine = std::make_unique<Machine>();
  std::string why;
  const auto settings = ParseMachineIni(*ini, SettingsOf(*machine), &why);
  if (!settings) {
    Fail(error, "machine.ini: " + why);
    return nullptr;
  }

  Registry registry;
  // registry.reg is optional: without it the registry starts empty.
  if (const auto reg = ReadHostFile(folder / "registry.reg", &unreadable)) {
    if (!ImportRegFile(*reg, registry, &why)) {
      Fail(error, "registry.reg: " + why);
      return nullptr;
    }
  } else if (unreadable) {
    Fail(error, "registry.reg: cannot be read");
    return nullptr;
  }

  // Every drive folder and manifest must belong to a drive of machine.ini.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Only drive_x and drive_x.attributes names are checked; other names, and drive_ followed by a
    // non-letter, are left alone. An error while listing ends the check quietly.
    const std::string name = it->path().filename().string();
    if (name.size() < 7 || name.compare(0, 6, "drive_") != 0 || (name.size() != 7 && name.substr(7) != ".attributes"))
      continue;
    const char c = name[6];
    if (c >= 'A' && c <= 'Z') {
      // e.g. drive_C.attributes is refused with drive_c.attributes suggested.
      Fail(error, name + ": drive folders are named in lower case (" + DriveFolderName(c) + name.substr(7) + ")");
      return nullptr;
    }
    if (c < 'a' || c > 'z') continue;
    const char letter = static_cast<char>(c - 'a' + 'A');
    // e.g. drive_d with no D under [Drives] fails the load.
    if (!settings->drives.count(letter)) {
      Fail(error, name + ": the machine has no drive " + letter + ": (list it under [Drives] in machine.ini)");
      return nullptr;
    }
  }

  std::vector<LoadedDrive> drives;
  for (const auto& [letter, freeBytes] : settings->drives) {
    LoadedDrive drive;
    drive.letter = letter;
    // Every drive in machine.ini goes through ReadMachineDrive, whether or not its folder exists.
    auto entries = ReadMachineDrive(folder, letter, settings->clock, error);
    if (!entries) return nullptr;
    drive.entries = std::move(*entries);
    for (const DriveEntry& entry : drive.entries) {
      // One contents slot is added per entry, empty for folders, keeping the two vectors in step.
      drive.contents.emplace_back();
      if (entry.directory) continue;
      const fs::path host = folder / DriveFolderName(letter) / entry.hostPath;
      const auto bytes = ReadHostFile(host, &unreadable);
      if (!bytes) {
        Fail(error, DriveFolderName(letter) + "/" + entry.hostPath + ": cannot be read");
        return nullptr;
      }
      drive.contents.back().assign(bytes->begin(), bytes->end());
    }
    drives.push_back(std::move(drive));
  }

  // A Build failure discards the machine, so the caller gets a whole machine or none.
  if (!Build(*machine, *settings, std::move(registry), drives, error)) return nullptr;
  return machine;
}

bool SaveMachineFolder(const Machine& machine, const fs::path& folder, std::string* error) {
  std::error_code ec;
  const bool existed = fs::exists(folder, ec);
  // Writing only into a missing or empty folder lets undo remove everything inside without
  // touching other files.
  if (existed && (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec)))
    return Fail(error, folder.string() + ": exists and is not an empty folder");

  std::string why;
  // Both texts are made before the disk is touched, so a failure here leaves no folder behind.
  const auto ini = WriteMachineIni(SettingsOf(machine), &why);
  if (!ini) return Fail(error, "machine.ini: " + why);
  const auto reg = ExportRegFileWithUtf8Mark(machine.registry, &why);
  if (!reg) return Fail(error, "registry.reg: " + why);

  // A folder that did not exist is made, with its parents.
  if (!existed && !fs::create_directories(folder, ec)) return Fail(error, folder.string() + ": " + ec.message());
  // Leaves the folder as it was found: removed, or emptied again.
  auto undo = [&](std::string what) {
    std::error_code ignored;
    if (!existed) {
      fs::remove_all(folder, ignored);
    } else {
      for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
        fs::remove_all(it->path(), ignored);
    }
    return Fail(error, std::move(what));
  };
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Testing the stream after close catches a failure in opening, writing or flushing.
    return static_cast<bool>(out);
  };
  if (!write("machine.ini", *ini)) return undo("machine.ini: cannot be written");
  if (!write("registry.reg", *reg)) return undo("registry.reg: cannot be written");
  // Drive folders are written in letter order; the first failure undoes the whole save.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!machine.files.HasDrive(letter)) continue;
    const std::string name = DriveFolderName(letter);
    if (!fs::create_directory(folder / name, ec)) return undo(name + ": " + ec.message());
    if (!WriteDriveFolder(machine.files, letter, folder / name, folder / (name + ".attributes"), &why))
      return undo(name + ": " + why);
  }
  return true;
}

}  // namespace platform::sim
