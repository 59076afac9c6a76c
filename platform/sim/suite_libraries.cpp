/*
 * Installs the suite's control library and up to kMaxFilterLibraries filter libraries on a
 * simulated machine. Each library gets a file and an export table of plain functions, defined
 * through the machine's library registry. The exports read their answers from Current().suite and
 * count their calls there, so they act on whichever machine is current when they are called.
 * Filter exports are stamped out per slot by a template, so an export pointer alone decides which
 * filters[] entry it serves. InstallFilterLibrary hands out slots in order and never frees them.
 */
#include "platform/sim/suite_libraries.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/suite_exports.h"
#include "platform/library.h"
#include "platform/sim/machine.h"

namespace platform::sim {

namespace {

// The exports the updater only looks up.
int UPD_CDECL SimTnctrlLookedUpOnly() { return 0; }

// Copies at most 259 bytes plus a terminator, so the caller's buffer needs room for 260: a
// 300-byte path writes 259 bytes, then '\0' at buffer[259]. The call is counted even when it
// returns 0.
int UPD_CDECL SimTnctrlGetCommonPath(char* buffer) {
  ControlLibraryState& s = Current().suite.control;
  ++s.getCommonPathCalls;
  if (!s.commonPath || !buffer) return 0;
  const std::size_t n = std::min<std::size_t>(s.commonPath->size(), 259);
  std::memcpy(buffer, s.commonPath->data(), n);
  buffer[n] = '\0';
  return 1;
}

// The returned pointer points into the folders map, so it is valid only until that entry is
// changed or erased.
const char* UPD_CDECL SimTnctrlGetFolder(int id) {
  ControlLibraryState& s = Current().suite.control;
  ++s.getFolderCalls;
  auto it = s.folders.find(id);
  return it == s.folders.end() ? nullptr : it->second.c_str();
}

// Runs on each attach and keeps the file system's current directory as it was at that moment,
// overwriting the one from any earlier attach.
bool SimControlAttach() {
  Machine& m = Current();
  m.suite.control.attachDirectory = m.files.CurrentDirectory();
  ++m.suite.control.attachCount;
  return true;
}

// These checks stop the build if a simulated export's type differs from the function type the
// suite header declares.
static_assert(std::is_same_v<decltype(&SimTnctrlGetCommonPath), platform::suite::TnctrlGetCommonPathFn>);
static_assert(std::is_same_v<decltype(&SimTnctrlGetFolder), platform::suite::TnctrlGetFolderFn>);

// One set of filter exports per slot, so that each installed filter library
// answers from its own state.
template <int Slot>
int UPD_CDECL SimFilterLoad(const char* registryKey, const char* tempFolder) {
  FilterLibraryState& s = Current().suite.filters[Slot];
  ++s.loadCalls;
  s.loadRegistryKey = registryKey ? registryKey : "";
  s.loadTempFolder = tempFolder ? tempFolder : "";
  return s.loadSucceeds ? 1 : 0;
}

template <int Slot>
int UPD_CDECL SimFiltersGetNum() {
  FilterLibraryState& s = Current().suite.filters[Slot];
  ++s.getNumCalls;
  return s.filterCount;
}

template <int Slot>
void UPD_CDECL SimFilterFree() {
  ++Current().suite.filters[Slot].freeCalls;
}

static_assert(std::is_same_v<decltype(&SimFilterLoad<0>), platform::suite::FilterLoadFn>);
static_assert(std::is_same_v<decltype(&SimFiltersGetNum<0>), platform::suite::FiltersGetNumFn>);
static_assert(std::is_same_v<decltype(&SimFilterFree<0>), platform::suite::FilterFreeFn>);

template <class F>
FarProc Export(F f) {
  return reinterpret_cast<FarProc>(f);
}

struct FilterExportSet {
  FarProc load, getNum, release;
};

// Expands to one FilterExportSet per slot: slot N holds SimFilterLoad<N>, SimFiltersGetNum<N> and
// SimFilterFree<N>.
template <int... Slots>
std::array<FilterExportSet, sizeof...(Slots)> MakeFilterExports(
    std::integer_sequence<int, Slots...>) {
  return {FilterExportSet{Export(&SimFilterLoad<Slots>), Export(&SimFiltersGetNum<Slots>),
                          Export(&SimFilterFree<Slots>)}...};
}

// Built once on first use; each index in the array is the same as the filters[] index its exports
// read.
const std::array<FilterExportSet, kMaxFilterLibraries>& FilterExportSets() {
  static const auto sets = MakeFilterExports(std::make_integer_sequence<int, kMaxFilterLibraries>{});
  return sets;
}

// Puts a small image at path unless a file is there already: a library
// defined over an installed file keeps that file's bytes and times.
void PutLibraryFile(Machine& m, const std::string& path) {
  // Only an existing regular file is kept; when nothing or a directory is there, PutFile is asked
  // to write the two-byte image.
  const FsNode* existing = m.files.Find(path);
  if (existing && !existing->directory) return;
  m.files.PutFile(path, {'M', 'Z'}, m.clock.NowFileTime());
}

}  // namespace

void InstallControlLibrary(Machine& machine, const std::string& path, ControlExports exports) {
  std::map<std::string, FarProc> table;
  // Every name in kControlExports first gets the stub that returns 0, and the two answering
  // exports then replace their stubs. The erases must come after both steps, so that an omitted
  // export stays missing.
  for (const char* name : platform::suite::kControlExports) table[name] = Export(&SimTnctrlLookedUpOnly);
  table["TNCtrl_GetCommonPath"] = Export(&SimTnctrlGetCommonPath);
  table["TNCtrl_GetFolder"] = Export(&SimTnctrlGetFolder);
  if (exports == ControlExports::WithoutMp3IsEnable) table.erase("TNCtrl_mp3_IsEnable");
  if (exports == ControlExports::WithoutInit) table.erase("TNCtrl_Init");
  PutLibraryFile(machine, path);
  machine.libraries.Define(path, std::move(table)).onAttach = &SimControlAttach;
}

FilterLibraryState* InstallFilterLibrary(Machine& machine, const std::string& path,
                                         const FilterLibraryState& state, FilterExports exports) {
  SuiteLibraries& suite = machine.suite;
  // Slots are never reused, so once kMaxFilterLibraries installs have happened every further call
  // returns null.
  if (suite.filterLibraryCount >= kMaxFilterLibraries) return nullptr;
  const int slot = suite.filterLibraryCount++;
  // The slot takes a full copy of the caller's state, including any counters it already carries.
  suite.filters[slot] = state;
  const FilterExportSet& set = FilterExportSets()[slot];
  std::map<std::string, FarProc> table = {
      {"FilterLoad", set.load}, {"FiltersGetNum", set.getNum}, {"FilterFree", set.release}};
  if (exports == FilterExports::WithoutFiltersGetNum) table.erase("FiltersGetNum");
  PutLibraryFile(machine, path);
  machine.libraries.Define(path, std::move(table));
  // The pointer addresses the machine's own array, so changes made through it are what the exports
  // answer from afterwards.
  return &suite.filters[slot];
}

}  // namespace platform::sim
