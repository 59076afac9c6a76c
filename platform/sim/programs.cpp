#include "platform/sim/programs.h"

#include <algorithm>
#include <cctype>

#include "platform/shell.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"

namespace platform::sim {

SimProgram& ProgramTable::Define(const std::string& key, SimProgram program) {
  SimProgram& slot = defs_[key];
  slot = std::move(program);
  return slot;
}

SimProgram* ProgramTable::Find(const std::string& key) {
  auto it = defs_.find(key);
  return it == defs_.end() ? nullptr : &it->second;
}

SimProgram& InstallProgram(Machine& machine, const std::string& path, SimProgram program) {
  const auto resolved = machine.files.Resolve(path);
  const std::string where = resolved ? *resolved : path;
  if (const FsNode* node = machine.files.Find(where); !node || node->directory)
    machine.files.PutFile(where, {'M', 'Z'}, machine.clock.NowFileTime());
  program.path = where;
  return machine.programs.Define(FileSystem::KeyOf(where), std::move(program));
}

namespace {

bool HasSeparator(const std::string& s) {
  return s.find('\\') != std::string::npos || s.find('/') != std::string::npos;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Returns the extension of the last name of a path, lower-cased, with its
// dot ("" when there is none).
std::string ExtensionOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return LowerAscii(path.substr(dot));
}

bool IsProgramExtension(const std::string& ext) {
  for (const char* e : {".exe", ".com", ".bat", ".cmd", ".pif", ".scr"})
    if (ext == e) return true;
  return false;
}

// The node of an existing file or folder at path, or null.
const FsNode* Existing(Machine& m, const std::string& path) { return m.files.Find(path); }

// Returns the full path (as the file system spells it) of what file names:
// as given when it has a folder, else the first match in the program search
// order; the name with ".exe" appended is tried when it has no extension.
// Empty when nothing matches.
std::string Locate(Machine& m, const std::string& file) {
  std::vector<std::string> names = {file};
  if (ExtensionOf(file).empty()) names.push_back(file + ".exe");
  if (HasSeparator(file)) {
    for (const auto& name : names) {
      auto abs = m.files.Resolve(name);
      if (const FsNode* node = abs ? Existing(m, *abs) : nullptr) return node->path;
    }
    return "";
  }
  const std::string windowsDir = FileSystem::ParentOf(m.systemDirectory);
  for (const std::string& dir : {FileSystem::ParentOf(m.programPath), m.files.CurrentDirectory(),
                                 m.systemDirectory, windowsDir}) {
    for (const auto& name : names) {
      std::string candidate = dir;
      if (candidate.empty() || candidate.back() != '\\') candidate.push_back('\\');
      candidate += name;
      auto abs = m.files.Resolve(candidate);
      if (const FsNode* node = abs ? Existing(m, *abs) : nullptr) return node->path;
    }
  }
  return "";
}

bool IsRunVerb(const char* verb) {
  if (!verb || !*verb) return true;
  const std::string v = LowerAscii(verb);
  return v == "open" || v == "runas";
}

}  // namespace

std::intptr_t StartProgram(Machine& machine, const char* verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand) {
  const std::string path = file.empty() ? std::string() : Locate(machine, file);
  SimProgram* program = nullptr;
  std::intptr_t result = 42;  // what Windows returns for a started program
  if (path.empty()) {
    // A missing folder is told as a missing file too (Windows and Wine agree).
    result = se::kFileNotFound;
  } else if (const FsNode* node = Existing(machine, path); node->directory) {
    // A folder opens in a shell window; nothing of the machine changes.
    if (!IsRunVerb(verb)) result = se::kNoAssociation;
  } else if ((program = machine.programs.Find(FileSystem::KeyOf(path))) != nullptr) {
    if (!IsRunVerb(verb)) {
      result = se::kNoAssociation;
      program = nullptr;
    }
  } else {
    result = IsProgramExtension(ExtensionOf(path)) ? se::kBadFormat : se::kNoAssociation;
  }

  std::vector<EventField> fields = {{"program", path.empty() ? file : path},
                                    {"parameters", parameters}};
  if (verb) fields.push_back({"verb", verb});
  fields.push_back({"show", std::to_string(showCommand)});
  fields.push_back({"result", std::to_string(result)});
  machine.Record(event::kStart, std::move(fields));
  if (!program) return result;

  ++program->starts;
  if (program->runMs > 0) {
    // The program's own file stays mapped while it runs.
    HoldFile(machine, path, kGenericRead, kFileShareRead, program->runMs);
  }
  // The behaviour may define programs and so move the table's entries: run a copy.
  const ProgramBehaviour run = program->run;
  // The program acts through the platform calls of the machine it runs on.
  ScopedMachine current(machine);
  if (run) run(machine, ProgramStart{path, parameters, directory, showCommand});
  return result;
}

std::pair<std::string, std::string> SplitCommandLine(Machine& machine,
                                                     const std::string& commandLine) {
  std::size_t start = commandLine.find_first_not_of(" \t");
  if (start == std::string::npos) return {"", ""};
  auto restAfter = [&](std::size_t pos) {
    const std::size_t p = commandLine.find_first_not_of(" \t", pos);
    return p == std::string::npos ? std::string() : commandLine.substr(p);
  };
  if (commandLine[start] == '"') {
    const std::size_t close = commandLine.find('"', start + 1);
    if (close == std::string::npos) return {commandLine.substr(start + 1), ""};
    return {commandLine.substr(start + 1, close - start - 1), restAfter(close + 1)};
  }
  // Unquoted: try ever longer runs of words, as CreateProcess does.
  std::size_t end = start;
  for (;;) {
    end = commandLine.find_first_of(" \t", end);
    const std::string candidate =
        commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const std::string& name : {candidate, candidate + ".exe"}) {
      auto abs = machine.files.Resolve(name);
      if (abs) {
        const FsNode* node = machine.files.Find(*abs);
        if (node && !node->directory)
          return {candidate, end == std::string::npos ? std::string() : restAfter(end)};
      }
    }
    if (end == std::string::npos) break;
    end = commandLine.find_first_not_of(" \t", end);
    if (end == std::string::npos) break;
  }
  const std::size_t first = commandLine.find_first_of(" \t", start);
  if (first == std::string::npos) return {commandLine.substr(start), ""};
  return {commandLine.substr(start, first - start), restAfter(first)};
}

}  // namespace platform::sim
