// Libraries of the simulated machine: a library is a file in the file system
// plus a set of exports (host functions) defined for that file's path. Taking
// the file away, or an export out of the set, makes loading or lookup fail as
// it would on Windows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/sim/registry.h"

namespace platform::sim {

class FileSystem;

// One registry value that a self-registering library writes when it is
// registered and removes when it is unregistered.
struct RegistrationValue {
  RootKey root = RootKey::kLocalMachine;
  std::string key;   // path under root
  std::string name;  // "" for the key's default value
  std::uint32_t type = kRegSz;
  std::string data;  // raw bytes as RegSetValueExA takes them
};

struct SimLibrary {
  std::map<std::string, FarProc> exports;  // export names are case-sensitive
  int loadCount = 0;                       // current loads (LoadLibrary minus FreeLibrary)
  int totalLoads = 0;                      // every successful LoadLibrary
  // Runs when the library is loaded while it was not loaded (a DLL's process
  // attach); false makes that load fail. Null: nothing runs.
  bool (*onAttach)() = nullptr;
  // A self-registering library (one that exports DllRegisterServer and
  // DllUnregisterServer): the values its registration writes. Registering
  // writes them all (creating their keys); unregistering removes them and
  // then each of their keys that is left empty. nullopt: the library does
  // not register itself.
  std::optional<std::vector<RegistrationValue>> registration;
  // A 64-bit library (in the real system folder of a 64-bit machine): the
  // program, a 32-bit one, cannot load it (ERROR_BAD_EXE_FORMAT).
  bool sixtyFourBit = false;
};

class LibraryTable {
 public:
  // Defines the exports of the library file at path (absolute); replaces an
  // earlier definition. The file itself is the file system's business. With
  // a file system attached, path is resolved as the file system resolves it
  // now (so on a 64-bit machine a system-folder library is defined where its
  // file went: in the Wow64 system folder while redirection is on).
  SimLibrary& Define(const std::string& absolutePath, std::map<std::string, FarProc> exports);
  // Makes Define resolve paths through files (the machine's own file system).
  void AttachFileSystem(const FileSystem* files) { files_ = files; }
  // Returns the definition for a folded path key, or null.
  SimLibrary* Find(const std::string& key);
  // Returns the definition that a module handle stands for, or null.
  SimLibrary* FromHandle(ModuleHandle module);
  // Returns the handle that stands for a definition.
  static ModuleHandle HandleOf(SimLibrary& library) { return &library; }
  // Every definition by folded path.
  std::map<std::string, SimLibrary>& All() { return defs_; }

 private:
  std::map<std::string, SimLibrary> defs_;
  const FileSystem* files_ = nullptr;
};

}  // namespace platform::sim
