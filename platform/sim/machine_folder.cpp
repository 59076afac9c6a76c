#include "platform/sim/machine_folder.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "formats/cp932.h"
#include "platform/sim/lz32_sim.h"
#include "platform/sim/os_state.h"
#include "platform/sim/reg_file.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

// Reads a host file whole; nothing when it does not exist, or (with
// *unreadable set) when it exists but cannot be read.
std::optional<std::string> ReadHostFile(const fs::path& p, bool* unreadable) {
  *unreadable = false;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in || fs::is_directory(p, ec)) {
    *unreadable = true;
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *unreadable = true;
    return std::nullopt;
  }
  return bytes;
}

// Returns the folder name of a drive: "drive_c" for C.
std::string DriveFolderName(char letter) {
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

// Builds the machine of settings on the fresh machine m. False with *error
// when the drives' content collides with what the machine must have.
bool Build(Machine& m, const MachineSettings& s, Registry registry, const std::vector<LoadedDrive>& drives,
           std::string* error) {
  m.commandLine = s.commandLine;
  m.programPath = s.programPath;
  m.systemDirectory = s.systemDirectory;
  m.tempPath = s.tempPath;
  m.clock.SetStart(s.clock);
  m.files = FileSystem();
  for (const auto& [letter, freeBytes] : s.drives) {
    if (!m.files.HasDrive(letter)) m.files.AddDrive(letter, freeBytes);
    m.files.SetFreeBytes(letter, freeBytes);
  }

  // The machine's own folders and libraries, as a fresh machine has them.
  const FileTime start = m.clock.NowFileTime();
  for (const std::string& folder : {s.systemDirectory, s.systemDirectory + "\\drivers", s.tempPath})
    if (!m.files.MakeFolders(folder, start))
      return Fail(error, "machine.ini: the folder " + formats::Cp932ToUtf8(folder) + " cannot be made");
  InstallLz32(m);
  SetOs(m, s.os);
  if (s.sixtyFourBit) MakeSixtyFourBit(m);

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
      if (existing && existing->directory != entry.directory)
        return Fail(error, where + ": the machine keeps its own " + (existing->directory ? "folder" : "file") +
                               " here (the system folder, the temporary folder or a system library)");
      FsNode* node = nullptr;
      if (entry.directory) {
        if (m.files.MakeFolders(path, start)) node = m.files.Find(path);
      } else {
        node = m.files.PutFile(path, drive.contents[i], start, entry.attributes);
      }
      if (!node) return Fail(error, where + ": cannot be placed in the machine");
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
  return true;
}

}  // namespace

MachineSettings SettingsOf(const Machine& machine) {
  MachineSettings s;
  s.commandLine = machine.commandLine;
  s.programPath = machine.programPath;
  s.systemDirectory = machine.systemDirectory;
  s.tempPath = machine.tempPath;
  s.clock = machine.clock.NowFileTime();
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (machine.files.HasDrive(letter)) s.drives[letter] = machine.files.FreeBytes(letter);
  s.os = machine.os;
  s.sixtyFourBit = machine.os.wow64;
  s.os.wow64 = false;
  s.messageBoxAnswers.assign(machine.windows.messageBoxAnswers.begin(), machine.windows.messageBoxAnswers.end());
  s.readOnlyKeys = machine.registryPermissions.DeniedKeys();
  return s;
}

std::optional<std::vector<DriveEntry>> ReadMachineDrive(const fs::path& folder, char letter, FileTime clockStart,
                                                        std::string* error) {
  const std::string name = DriveFolderName(letter);
  const std::string manifestName = name + ".attributes";
  bool unreadable = false;
  const auto manifest = ReadHostFile(folder / manifestName, &unreadable);
  if (unreadable) {
    Fail(error, manifestName + ": cannot be read");
    return std::nullopt;
  }
  std::error_code ec;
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
  auto machine = std::make_unique<Machine>();
  std::string why;
  const auto settings = ParseMachineIni(*ini, SettingsOf(*machine), &why);
  if (!settings) {
    Fail(error, "machine.ini: " + why);
    return nullptr;
  }

  Registry registry;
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
    const std::string name = it->path().filename().string();
    if (name.size() < 7 || name.compare(0, 6, "drive_") != 0 || (name.size() != 7 && name.substr(7) != ".attributes"))
      continue;
    const char c = name[6];
    if (c >= 'A' && c <= 'Z') {
      Fail(error, name + ": drive folders are named in lower case (" + DriveFolderName(c) + name.substr(7) + ")");
      return nullptr;
    }
    if (c < 'a' || c > 'z') continue;
    const char letter = static_cast<char>(c - 'a' + 'A');
    if (!settings->drives.count(letter)) {
      Fail(error, name + ": the machine has no drive " + letter + ": (list it under [Drives] in machine.ini)");
      return nullptr;
    }
  }

  std::vector<LoadedDrive> drives;
  for (const auto& [letter, freeBytes] : settings->drives) {
    LoadedDrive drive;
    drive.letter = letter;
    auto entries = ReadMachineDrive(folder, letter, settings->clock, error);
    if (!entries) return nullptr;
    drive.entries = std::move(*entries);
    for (const DriveEntry& entry : drive.entries) {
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

  if (!Build(*machine, *settings, std::move(registry), drives, error)) return nullptr;
  return machine;
}

bool SaveMachineFolder(const Machine& machine, const fs::path& folder, std::string* error) {
  std::error_code ec;
  const bool existed = fs::exists(folder, ec);
  if (existed && (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec)))
    return Fail(error, folder.string() + ": exists and is not an empty folder");

  std::string why;
  const auto ini = WriteMachineIni(SettingsOf(machine), &why);
  if (!ini) return Fail(error, "machine.ini: " + why);
  const auto reg = ExportRegFileWithUtf8Mark(machine.registry, &why);
  if (!reg) return Fail(error, "registry.reg: " + why);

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
    return static_cast<bool>(out);
  };
  if (!write("machine.ini", *ini)) return undo("machine.ini: cannot be written");
  if (!write("registry.reg", *reg)) return undo("registry.reg: cannot be written");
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
