// The install pass and the registration passes over the applicable groups,
// with progress reports before and after each file.
#include <cstdio>
#include <optional>
#include <string>

#include "install/file_utils.h"
#include "install/update_engine.h"
#include "install/wow64_api.h"
#include "package/program_strings.h"
#include "resources/resource.h"

namespace install {

namespace {

// Returns string id of the program formatted with one text argument (its
// "%s"); the result is cut to what the dialog's 1024-byte buffer holds.
std::string FormatProgramString(unsigned id, const std::string& argument) {
  // Only the first "%s" is replaced; any later "%s" and all other percent sequences are copied as
  // they are. Example: "Updating %s (%s)" with "a.dll" gives "Updating a.dll (%s)".
  const std::string format = package::ProgramString(id);
  std::string out;
  bool used = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (!used && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += argument;
      used = true;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  if (out.size() > 1023) out.resize(1023);
  return out;
}

}  // namespace

int UpdateEngine::CountFilesToInstall() {
  int total = 0;
  // The loop is bounded by both groupCount and groups.size(), so a groupCount larger than the
  // vector never indexes past it. The non-interactive verdict means counting shows no message
  // boxes.
  for (int g = 0; g < groupCount && static_cast<std::size_t>(g) < groups.size(); ++g) {
    if (EvaluateGroup(g, false) == GroupVerdict::Install) total += groups[static_cast<std::size_t>(g)].fileCount;
  }
  return total;
}

int UpdateEngine::InstallAll(void* context, ProgressCallback callback) {
  // Every install pass starts with no progress, no pending stop and messages off.
  progressCount = 0;
  cancelRequested = 0;
  messagesEnabled = 0;
  if (groupCount <= 0 || groups.empty()) return 0;
  int replaced = 0;
  for (int g = 0; g < groupCount && static_cast<std::size_t>(g) < groups.size(); ++g) {
    replaced += InstallGroup(g, context, callback);
    // A stop from one group skips the remaining groups, but the files already replaced are still
    // counted.
    if (cancelRequested) break;
  }
  return replaced;
}

int UpdateEngine::InstallGroup(int group, void* context, ProgressCallback callback) {
  if (group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size()) return 0;
  bool redirectionOff = false;
  // The install pass evaluates interactively, unlike counting and registration. The scope turns
  // redirection off for the whole file loop and ends when the function returns.
  if (EvaluateGroup(group, true, &redirectionOff) != GroupVerdict::Install) return 0;
  std::optional<RedirectionScope> scope;
  if (redirectionOff) scope.emplace();
  const FileGroup& g = groups[static_cast<std::size_t>(group)];
  int replaced = 0;
  for (int j = 0; j < g.fileCount; ++j) {
    const PackageFile* entry = GetFileEntry(group, j);
    if (callback && entry) {
      const std::string text = FormatProgramString(IDS_UPDATING_FILE, entry->targetPath);
      // Returning 0 from this before-file report stops the pass before this file is replaced and
      // before progressCount moves.
      if (callback(context, progressCount, 0, text.c_str()) == 0) cancelRequested = 1;
    }
    if (cancelRequested) break;
    if (ReplaceFile(group, j, g.exist != 0)) ++replaced;
    ++progressCount;
    // The after-file report has null text and carries the new count. Example: with 3 files and a 0
    // returned after the first, 1 file is replaced and progressCount is 1.
    if (callback && callback(context, progressCount, 0, nullptr) == 0) cancelRequested = 1;
  }
  return replaced;
}

int UpdateEngine::RunRegistrationPass(bool afterInstall, void* context, ProgressCallback callback,
                                      unsigned messageId) {
  // Only progressCount is reset here. The callback's return value is ignored in this pass, so a
  // registration pass cannot be stopped.
  progressCount = 0;
  if (groupCount <= 0 || groups.empty()) return 0;
  int runs = 0;
  for (int g = 0; g < groupCount && static_cast<std::size_t>(g) < groups.size(); ++g)
    runs += RegisterGroup(g, afterInstall, context, callback, messageId);
  return runs;
}

int UpdateEngine::RegisterGroup(int group, bool afterInstall, void* context, ProgressCallback callback,
                                unsigned messageId) {
  if (group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size()) return 0;
  bool redirectionOff = false;
  if (EvaluateGroup(group, false, &redirectionOff) != GroupVerdict::Install) return 0;
  std::optional<RedirectionScope> scope;
  if (redirectionOff) scope.emplace();
  const FileGroup& g = groups[static_cast<std::size_t>(group)];
  int runs = 0;
  for (int j = 0; j < g.fileCount; ++j) {
    const PackageFile* entry = GetFileEntry(group, j);
    // A run is started only for entries flagged regSvr whose target exists, and only when a runner
    // is set; it unregisters when afterInstall is false.
    if (entry && entry->regSvr != 0 && FileExists(entry->targetPath.c_str()) && services.runRegsvr32 &&
        services.runRegsvr32(entry->targetPath.c_str(), !afterInstall))
      ++runs;
    // Every entry advances the count, including those that are skipped, so the position matches
    // the install pass's file count.
    ++progressCount;
    // A messageId of 0 suppresses every report in this pass, since there is no text-free report
    // here.
    if (callback && entry && messageId != 0) {
      const std::string text = FormatProgramString(messageId, entry->targetPath);
      callback(context, progressCount, 0, text.c_str());
    }
  }
  return runs;
}

}  // namespace install
