/*
 * Simulates Regsvr32 and self-registering libraries. Regsvr32 splits its parameters into switches
 * and library paths, then looks each library up in the machine's files and library definitions. It
 * writes or removes that library's RegistrationValue list through the platform registry calls and
 * records one library event per path. InstallSelfRegisteringLibrary is the setup side: it makes
 * the file and a definition that carries the values. SplitParameters is exposed for other
 * simulated programs.
 */
#include "platform/sim/system_programs.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"

namespace platform::sim {

namespace {

// A root outside the four listed cases falls back to the local-machine key.
Hkey RootHandle(RootKey root) {
  switch (root) {
    case RootKey::kLocalMachine: return kHkeyLocalMachine;
    case RootKey::kCurrentUser: return kHkeyCurrentUser;
    case RootKey::kClassesRoot: return kHkeyClassesRoot;
    case RootKey::kUsers: return kHkeyUsers;
  }
  return kHkeyLocalMachine;
}

// Writes every value of a registration; false when one cannot be written.
bool Register(const std::vector<RegistrationValue>& values) {
  // Keeps going after a failure so that every value that can be written still is; only the
  // returned flag records the failure.
  bool ok = true;
  for (const auto& v : values) {
    KeyHandle key;
    if (RegCreateKeyExA(RootHandle(v.root), v.key.c_str(), kRegOptionNonVolatile, kKeyAllAccess,
                        &key, nullptr) != err::kSuccess) {
      ok = false;
      continue;
    }
    if (RegSetValueExA(key.Get(), v.name.c_str(), v.type, v.data.data(),
                       static_cast<Dword>(v.data.size())) != err::kSuccess)
      ok = false;
  }
  return ok;
}

// true when the open key holds neither values nor subkeys.
bool IsEmptyKey(Hkey key) {
  // Only the status codes matter, so a two-byte name buffer is enough. Any result other than
  // no-more-items, including a too-small-buffer error for a longer name, counts as content.
  char name[2];
  Dword size = sizeof name;
  const Dword value = RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr);
  size = sizeof name;
  const Dword sub = RegEnumKeyExA(key, 0, name, &size);
  return value == err::kNoMoreItems && sub == err::kNoMoreItems;
}

// Removes every value of a registration, then each of its keys that is left
// empty (deepest first, so that a key whose only content was a key of the
// registration goes too). false when a change was refused.
bool Unregister(const std::vector<RegistrationValue>& values) {
  bool ok = true;
  for (const auto& v : values) {
    KeyHandle key;
    const Dword open = RegOpenKeyExA(RootHandle(v.root), v.key.c_str(), 0, kKeyAllAccess, &key);
    // A key that is already gone is not a failure; its values went with it.
    if (open == err::kFileNotFound) continue;
    if (open != err::kSuccess) {
      ok = false;
      continue;
    }
    const Dword del = RegDeleteValueA(key.Get(), v.name.c_str());
    if (del != err::kSuccess && del != err::kFileNotFound) ok = false;
  }
  std::vector<const RegistrationValue*> byDepth;
  for (const auto& v : values) byDepth.push_back(&v);
  // Sorts deepest path first, e.g. Software\A\B (3 parts) before Software\A (2). The sort is
  // stable, so keys of equal depth keep their registration order.
  std::stable_sort(byDepth.begin(), byDepth.end(), [](auto* a, auto* b) {
    return Registry::SplitPath(a->key).size() > Registry::SplitPath(b->key).size();
  });
  for (const RegistrationValue* v : byDepth) {
    KeyHandle key;
    if (RegOpenKeyExA(RootHandle(v->root), v->key.c_str(), 0, kKeyRead, &key) != err::kSuccess)
      continue;
    const bool empty = IsEmptyKey(key.Get());
    // The read handle is closed before RegDeleteKeyA, so the key is not held open while it is
    // deleted by name from its root.
    key.Reset();
    // A key listed by several values is visited once per value; after the first delete its open
    // fails and the later visits are skipped.
    if (empty && RegDeleteKeyA(RootHandle(v->root), v->key.c_str()) != err::kSuccess) ok = false;
  }
  return ok;
}

bool IsSwitch(const std::string& word) {
  return word.size() >= 2 && (word[0] == '/' || word[0] == '-');
}

// Of all switches only 'u' has an effect (/s and others are accepted and ignored). Its position
// does not matter: it applies to every library named.
void RunRegsvr32(Machine& m, const ProgramStart& start) {
  bool unregister = false;
  std::vector<std::string> libraries;
  for (const std::string& word : SplitParameters(start.parameters)) {
    if (IsSwitch(word)) {
      const char c = static_cast<char>(word[1] | 0x20);
      if (c == 'u') unregister = true;
      continue;
    }
    libraries.push_back(word);
  }
  const char* call = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  for (const std::string& name : libraries) {
    std::string path = name;
    // A relative name is taken in the program's working folder.
    if (!start.directory.empty() && path.find(':') == std::string::npos &&
        !(path.size() > 0 && (path[0] == '\\' || path[0] == '/')))
      path = start.directory + (start.directory.back() == '\\' ? "" : "\\") + name;
    // A relative name is joined to the working folder, e.g. directory C:\W and name a.dll give
    // C:\W\a.dll. Names with a drive colon or a leading slash are used as written.
    const auto abs = m.files.Resolve(path);
    const FsNode* node = abs ? m.files.Find(*abs) : nullptr;
    std::string result;
    if (!node || node->directory) {
      result = "not found";
    } else if (SimLibrary* lib = m.libraries.Find(FileSystem::KeyOf(*abs)); !lib) {
      result = "not a library";
    } else if (!lib->registration) {
      result = "no entry point";
    } else {
      const std::vector<RegistrationValue> values = *lib->registration;
      result = (unregister ? Unregister(values) : Register(values)) ? "ok" : "failed";
    }
    // When the path cannot be resolved, the event names the library as it was written.
    m.Record(event::kLibrary, {{"library", abs ? *abs : name}, {"call", call}, {"result", result}});
  }
}

}  // namespace

// A quote toggles quoting and starts a word even with nothing inside it, so "" yields one empty
// word. a b"c d" yields a and bc d.
std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

SimProgram Regsvr32Program() {
  SimProgram program;
  program.kind = "Regsvr32";
  program.run = RunRegsvr32;
  program.runMs = kRegsvr32RunMs;
  return program;
}

void InstallRegsvr32(Machine& machine) {
  InstallProgram(machine, machine.systemDirectory + "\\Regsvr32.exe", Regsvr32Program());
}

// A path that cannot be resolved is used as given. An existing regular file is kept; otherwise a
// two-byte image is written there.
SimLibrary& InstallSelfRegisteringLibrary(Machine& machine, const std::string& path,
                                          std::vector<RegistrationValue> values) {
  const auto resolved = machine.files.Resolve(path);
  const std::string where = resolved ? *resolved : path;
  if (const FsNode* node = machine.files.Find(where); !node || node->directory)
    machine.files.PutFile(where, {'M', 'Z'}, machine.clock.NowFileTime());
  SimLibrary& lib = machine.libraries.Define(where, {});
  lib.registration = std::move(values);
  return lib;
}

}  // namespace platform::sim
