// The installed suite's companion libraries on the simulated machine: the
// control library with its "TNCtrl_" exports and sound-effect filter
// libraries, as files plus exports that answer from the machine's settings
// below and record how they were called.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

namespace platform::sim {

class Machine;

// What the control library answers, and what it saw.
struct ControlLibraryState {
  // TNCtrl_GetCommonPath's text (at most 259 bytes are written); nullopt
  // makes the call return 0 and write nothing.
  std::optional<std::string> commonPath;
  // TNCtrl_GetFolder's texts by folder id; an id not here gives null.
  std::map<int, std::string> folders;
  // Records: the current directory at the last attach, and the calls.
  std::string attachDirectory;
  int attachCount = 0;
  int getCommonPathCalls = 0;
  int getFolderCalls = 0;
};

// What one filter library answers, and what it saw.
struct FilterLibraryState {
  int filterCount = 4;        // FiltersGetNum's answer
  bool loadSucceeds = true;   // FilterLoad returns nonzero
  // Records: the arguments of the last FilterLoad and the calls.
  std::string loadRegistryKey;
  std::string loadTempFolder;
  int loadCalls = 0;
  int getNumCalls = 0;
  int freeCalls = 0;
};

// How many filter libraries one machine can hold (each has its own exports).
inline constexpr int kMaxFilterLibraries = 8;

struct SuiteLibraries {
  ControlLibraryState control;
  std::array<FilterLibraryState, kMaxFilterLibraries> filters;
  int filterLibraryCount = 0;  // filters[0 .. count-1] are installed
};

// Which exports an installed library lacks.
enum class ControlExports { All, WithoutMp3IsEnable, WithoutInit };
enum class FilterExports { All, WithoutFiltersGetNum };

// Puts a control library at path (a small image unless a file is there, and
// its exports; the path is taken as the program would name it). Its answers
// are machine.suite.control.
void InstallControlLibrary(Machine& machine, const std::string& path,
                           ControlExports exports = ControlExports::All);

// Puts a filter library at path (a small image unless a file is there, and
// its exports) that answers from state; returns its entry
// in machine.suite.filters (to change or read later), or null when the
// machine holds kMaxFilterLibraries already.
FilterLibraryState* InstallFilterLibrary(Machine& machine, const std::string& path,
                                         const FilterLibraryState& state = {},
                                         FilterExports exports = FilterExports::All);

}  // namespace platform::sim
