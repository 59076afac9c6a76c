/*
 * Turns an update list entry into the full path of the file to install. ClassifyInstallPath maps
 * the entry's install path text to a kind, and ComposeTargetPath joins the folder that kind
 * selects from TargetFolders with the build path's file name. BuildTargetPath then drops results
 * longer than kLongestTargetPath. Each failure gives an empty string.
 */
#include "package/target_path.h"

#include "formats/name_fold.h"
#include "package/path_text.h"

namespace package {

namespace {

// Returns folder with a "\" appended unless it already ends in one; an
// empty folder stays empty (unknown, not the root).
std::string WithSeparator(std::string folder) {
  // EndsWithCharacter walks whole characters, so a folder whose last double-byte character ends in
  // the byte of "\" still gets a separator.
  if (!folder.empty() && !EndsWithCharacter(folder, '\\')) folder.push_back('\\');
  return folder;
}

}  // namespace

InstallPathKind ClassifyInstallPath(std::string_view installPath) {
  using formats::SameName;
  // The keywords are compared one by one through SameName; any other text is taken as a subfolder
  // of the product folder.
  if (SameName(installPath, kSharedLibKeyword)) return InstallPathKind::SharedLibFolder;
  if (SameName(installPath, kCommonKeyword)) return InstallPathKind::CommonFolder;
  if (SameName(installPath, kCommonGenerationKeyword)) return InstallPathKind::CommonGenerationFolder;
  if (SameName(installPath, kDriverKeyword) || SameName(installPath, kSystemKeyword))
    return InstallPathKind::SystemFolder;
  if (SameName(installPath, kPrismVistaKeyword)) return InstallPathKind::PrismVistaFolder;
  return InstallPathKind::ProductFolder;
}

bool IsDriverInstallPath(std::string_view installPath) { return formats::SameName(installPath, kDriverKeyword); }

std::string SystemInstallFolder(std::string_view installPath, const TargetFolders& folders) {
  if (folders.systemFolder.empty()) return {};
  std::string folder = WithSeparator(folders.systemFolder);
  if (IsDriverInstallPath(installPath)) folder += folders.ntPlatform ? kNtDriverSubfolder : k9xDriverSubfolder;
  return folder;
}

std::string ComposeTargetPath(std::string_view buildPath, std::string_view installPath, InstallPathKind kind,
                              const TargetFolders& folders) {
  // "bin\app.exe" gives "app.exe"; a build path with no "\", or one ending in "\", gives no
  // target.
  const std::string_view name = FileNameOfPath(buildPath);
  if (name.empty()) return {};
  std::string folder;
  switch (kind) {
    case InstallPathKind::ProductFolder:
      // The install folder is always known when a list is loaded; without
      // it a subfolder text alone would be a path relative to wherever the
      // program happens to run.
      if (folders.installFolder.empty()) return {};
      // The install path is appended as it stands: with installFolder "C:\Prod\" and installPath
      // "Sub", folder becomes "C:\Prod\Sub" and the target "C:\Prod\Sub\app.exe".
      folder = folders.installFolder + std::string(installPath);
      break;
    case InstallPathKind::SystemFolder:
      folder = std::string(installPath);
      break;
    case InstallPathKind::SharedLibFolder:
      folder = folders.sharedLibFolder;
      break;
    case InstallPathKind::CommonFolder:
      folder = folders.commonFolder;
      break;
    case InstallPathKind::CommonGenerationFolder:
      folder = folders.commonGenerationFolder;
      break;
    case InstallPathKind::PrismVistaFolder:
      if (folders.installFolder.empty()) return {};
      folder = folders.installFolder + kPrismVistaSubfolder;
      // The callback gets the composed folder less its last character, before the file name is
      // added.
      if (folders.ensurePrismVistaFolder) folders.ensurePrismVistaFolder(folder.substr(0, folder.size() - 1));
      break;
  }
  // A shared, common or generation folder left unknown gives no target rather than a bare file
  // name.
  if (folder.empty()) return {};
  std::string target = WithSeparator(std::move(folder));
  target += name;
  return target;
}

std::string BuildTargetPath(std::string_view buildPath, std::string_view installPath, InstallPathKind kind,
                            const TargetFolders& folders) {
  std::string target = ComposeTargetPath(buildPath, installPath, kind, folders);
  if (target.size() > kLongestTargetPath) return {};
  return target;
}

}  // namespace package
