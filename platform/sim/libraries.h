// Libraries of the simulated machine: a library is a file in the file system
// plus a set of exports (host functions) defined for that file's path. Taking
// the file away, or an export out of the set, makes loading or lookup fail as
// it would on Windows.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/library.h"

namespace platform::sim {

struct SimLibrary {
  std::map<std::string, FarProc> exports;  // export names are case-sensitive
  int loadCount = 0;                       // current loads (LoadLibrary minus FreeLibrary)
  int totalLoads = 0;                      // every successful LoadLibrary
};

class LibraryTable {
 public:
  // Defines the exports of the library file at path (absolute); replaces an
  // earlier definition. The file itself is the file system's business.
  SimLibrary& Define(const std::string& absolutePath, std::map<std::string, FarProc> exports);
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
};

}  // namespace platform::sim
