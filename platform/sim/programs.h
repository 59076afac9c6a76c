// Programs of the simulated machine: a program is a file in the file system
// plus a scripted behaviour (a host function) defined for that file's path,
// as a library is a file plus its exports. Starting a program (ShellExecuteA,
// a RunOnce value at a restart) runs its behaviour at once; what the program
// does later it schedules on the machine's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace platform::sim {

class Machine;

// What a started program is given.
struct ProgramStart {
  std::string path;        // the program file's full path, spelled as its file is
  std::string parameters;  // the command line after the program's name
  std::string directory;   // the working folder given by the starter, or ""
  int showCommand = 1;     // SW_ value
};

// A program's scripted behaviour: runs when the program starts.
using ProgramBehaviour = std::function<void(Machine&, const ProgramStart&)>;

struct SimProgram {
  // What kind of program this is ("Regsvr32", "GenSvcSetup", ...) and the
  // settings it was made with, for people and for machine files; the
  // behaviour itself is run.
  std::string kind;
  std::map<std::string, std::string> settings;
  // The program file's path as it was defined (where the file really is),
  // for people and machine files when the file itself is not there.
  std::string path;
  ProgramBehaviour run;
  // How long the program runs. While it runs it holds its own file (it can
  // be read but not written or deleted, as an image Windows has mapped);
  // 0: it ends at once.
  std::uint64_t runMs = 0;
  int starts = 0;  // how many times it was started
};

class ProgramTable {
 public:
  // Defines the program whose file has the folded path key (as
  // FileSystem::KeyOf gives it); replaces an earlier definition.
  SimProgram& Define(const std::string& key, SimProgram program);
  // Returns the program defined for a folded path key, or null.
  SimProgram* Find(const std::string& key);
  // Forgets a program; false when there was none.
  bool Remove(const std::string& key) { return defs_.erase(key) > 0; }
  // Every definition by folded path.
  const std::map<std::string, SimProgram>& All() const { return defs_; }

 private:
  std::map<std::string, SimProgram> defs_;
};

// Puts a program at path as the program under test names it (on a 64-bit
// machine a path in the system folder goes to the Wow64 system folder while
// redirection is on): a small image file, unless a file is there already,
// and the definition. Returns the definition.
SimProgram& InstallProgram(Machine& machine, const std::string& path, SimProgram program);

// Starts file with parameters as ShellExecuteA does: a bare name is looked
// for in the program's folder, the current folder, the system folder and the
// Windows folder, and a name without extension also with ".exe". Records a
// `start` event (program, parameters, verb when given, show, result) and
// then runs the program's behaviour. Returns a value above 32 when the
// program started; 2 for a missing file (also in a missing folder), 11 for a
// file named as a program that is none this machine can run, 31 for another
// file or a verb that the file does not have.
std::intptr_t StartProgram(Machine& machine, const char* verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand);

// Splits a command line (as a RunOnce value holds it) into the program and
// its parameters: a quoted first word is the program; otherwise, as
// CreateProcess does, the shortest run of space-separated words that names an
// existing file (also with ".exe" appended), else the first word.
std::pair<std::string, std::string> SplitCommandLine(Machine& machine, const std::string& commandLine);

}  // namespace platform::sim
