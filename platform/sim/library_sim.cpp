/*
 * Gives the simulated machine LoadLibraryA, FreeLibrary and GetProcAddress over a table of library
 * definitions keyed by FileSystem::KeyOf of their absolute paths. A load finds a file on the
 * machine's file system, then the definition stored under that file's key, runs its attach
 * callback on a first load and counts the load. FromHandle maps a handle back to the definition
 * whose address equals it. FreeLibrary and GetProcAddress accept only a handle whose load count is
 * above zero.
 */
#include "platform/error.h"
#include "platform/library.h"
#include "platform/sim/libraries.h"
#include "platform/sim/machine.h"

#include <optional>

namespace platform {

namespace sim {

SimLibrary& LibraryTable::Define(const std::string& absolutePath,
                                 std::map<std::string, FarProc> exports) {
  std::optional<std::string> resolved;
  if (files_) resolved = files_->Resolve(absolutePath);
  // Redefining a path reuses its entry and replaces only its exports, so load counts and an attach
  // callback set earlier stay. Without an attached file system the path is keyed as given.
  SimLibrary& lib = defs_[FileSystem::KeyOf(resolved ? *resolved : absolutePath)];
  lib.exports = std::move(exports);
  return lib;
}

SimLibrary* LibraryTable::Find(const std::string& key) {
  auto it = defs_.find(key);
  return it == defs_.end() ? nullptr : &it->second;
}

SimLibrary* LibraryTable::FromHandle(ModuleHandle module) {
  // A linear search by address; a handle that matches no definition gives null.
  for (auto& [key, lib] : defs_)
    if (&lib == module) return &lib;
  return nullptr;
}

}  // namespace sim

namespace {

bool HasSeparator(const std::string& s) {
  return s.find('\\') != std::string::npos || s.find('/') != std::string::npos;
}

// Returns the loadable library at an absolute path: the file must exist and
// carry a definition.
sim::SimLibrary* AtPath(sim::Machine& m, const std::string& path, Dword* error) {
  auto abs = m.files.Resolve(path);
  if (!abs) return nullptr;
  const sim::FsNode* node = m.files.Find(*abs);
  if (!node || node->directory) return nullptr;
  sim::SimLibrary* lib = m.libraries.Find(sim::FileSystem::KeyOf(*abs));
  if (!lib || lib->sixtyFourBit) {
    *error = err::kBadExeFormat;  // no library of ours, or one of the other bitness
    return nullptr;
  }
  return lib;
}

}  // namespace

ModuleHandle LoadLibraryA(const char* path) {
  sim::Machine& m = sim::Current();
  if (!path || !*path) {
    SetLastError(err::kInvalidParameter);
    return nullptr;
  }
  std::string name = path;
  // Stays kModNotFound unless some candidate exists as a file without a usable definition; AtPath
  // then sets kBadExeFormat, and later missing candidates do not reset it.
  Dword error = err::kModNotFound;
  sim::SimLibrary* lib = nullptr;
  if (HasSeparator(name)) {
    lib = AtPath(m, name, &error);
  } else {
    // The search order for a plain name: the program's folder, the system
    // folder, the Windows folder, then the current directory.
    const std::string programDir = sim::FileSystem::ParentOf(m.programPath);
    const std::string windowsDir = sim::FileSystem::ParentOf(m.systemDirectory);
    for (const std::string& dir :
         {programDir, m.systemDirectory, windowsDir, m.files.CurrentDirectory()}) {
      std::string candidate = dir;
      // e.g. C:\Windows\system32 and LZ32.DLL give C:\Windows\system32\LZ32.DLL, while a folder
      // already ending in a backslash gets none added.
      if (candidate.empty() || candidate.back() != '\\') candidate.push_back('\\');
      candidate += name;
      lib = AtPath(m, candidate, &error);
      if (lib) break;
    }
  }
  if (!lib) {
    SetLastError(error);
    m.Record("library", std::string("load failed: ") + path);
    return nullptr;
  }
  // The attach callback runs only when no load is outstanding; a failure leaves the count at zero,
  // so the next load tries it again.
  if (lib->loadCount == 0 && lib->onAttach && !lib->onAttach()) {
    SetLastError(1114);  // ERROR_DLL_INIT_FAILED
    m.Record("library", std::string("load failed: ") + path);
    return nullptr;
  }
  ++lib->loadCount;
  // totalLoads only grows, so it counts loads across frees.
  ++lib->totalLoads;
  SetLastError(0);
  return sim::LibraryTable::HandleOf(*lib);
}

bool FreeLibrary(ModuleHandle module) {
  sim::SimLibrary* lib = sim::Current().libraries.FromHandle(module);
  if (!lib || lib->loadCount <= 0) {
    SetLastError(err::kInvalidHandle);
    return false;
  }
  // No detach step runs at zero; the handle then fails FreeLibrary and GetProcAddress until it is
  // loaded again.
  --lib->loadCount;
  return true;
}

FarProc GetProcAddress(ModuleHandle module, const char* name) {
  sim::SimLibrary* lib = sim::Current().libraries.FromHandle(module);
  if (!lib || lib->loadCount <= 0 || !name) {
    SetLastError(err::kInvalidHandle);
    return nullptr;
  }
  auto it = lib->exports.find(name);
  // An export present with a null pointer counts as not found.
  if (it == lib->exports.end() || !it->second) {
    SetLastError(err::kProcNotFound);
    return nullptr;
  }
  return it->second;
}

}  // namespace platform
