// Where a list entry goes on this machine: the one table of "Install Path"
// kinds, and the rule that joins a group's folder with an entry's file name.
// The updater resolves every entry with the machine's folders when it loads
// the list; upkit verify resolves them with the longest folders it allows,
// so both apply the same table and the same limits.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace package {

// How a group's "Install Path" chooses the folder of its files.
enum class InstallPathKind {
  ProductFolder,           // the install folder + the "Install Path" text (may be empty)
  SystemFolder,            // "driver": system folder + "drivers\" (NT) or "IOSUBSYS\"; "SYS": system folder
  SharedLibFolder,         // "SharedLib": the suite's shared-library folder
  CommonFolder,            // "QLXCommon": the suite's common folder
  CommonGenerationFolder,  // "QLXCommon_TARN9": the common folder + "\TARN9\"
  PrismVistaFolder,        // "VirtualPrismVista": the install folder + "virtualPRiSM\Vista\"
};

// The "Install Path" keywords, compared with the whole text without regard
// to case; anything else (empty included) is a subfolder of the install folder.
inline constexpr const char* kSharedLibKeyword = "SharedLib";
inline constexpr const char* kCommonKeyword = "QLXCommon";
inline constexpr const char* kCommonGenerationKeyword = "QLXCommon_TARN9";
inline constexpr const char* kDriverKeyword = "driver";
inline constexpr const char* kSystemKeyword = "SYS";
inline constexpr const char* kPrismVistaKeyword = "VirtualPrismVista";
// The subfolders those kinds add.
inline constexpr const char* kNtDriverSubfolder = "drivers\\";
inline constexpr const char* k9xDriverSubfolder = "IOSUBSYS\\";
inline constexpr const char* kPrismVistaSubfolder = "virtualPRiSM\\Vista\\";
inline constexpr const char* kGenerationSubfolder = "\\TARN9\\";

// The longest target path that fits the updater's 260-byte path buffers.
inline constexpr std::size_t kLongestTargetPath = 259;

// Returns the kind of an "Install Path" text.
InstallPathKind ClassifyInstallPath(std::string_view installPath);

// true when a "driver" group's text: its folder is the system folder's
// driver subfolder rather than the system folder itself.
bool IsDriverInstallPath(std::string_view installPath);

// The folders of this machine that the kinds stand for. Each folder text
// ends in "\" once known and is empty while unknown.
struct TargetFolders {
  std::string installFolder;           // the installed product's folder
  std::string systemFolder;            // the system folder
  std::string commonFolder;            // the suite's common folder
  std::string commonGenerationFolder;  // commonFolder + "\TARN9\"
  std::string sharedLibFolder;         // the suite's shared-library folder
  bool ntPlatform = true;              // "driver" means "drivers\", not "IOSUBSYS\"
  bool sixtyFourBit = false;           // system-folder groups need redirection off
  // Called with the "virtualPRiSM\Vista" folder (no final "\") each time an
  // entry of such a group is resolved; the updater creates it there when it
  // is missing. May be empty.
  std::function<void(const std::string& folder)> ensurePrismVistaFolder;
};

// Returns the folder a system-folder group's "Install Path" stands for (the
// text the loaded group keeps in its place): the system folder with "\",
// followed for "driver" by "drivers\" on NT and "IOSUBSYS\" elsewhere.
// Empty when the system folder is unknown.
std::string SystemInstallFolder(std::string_view installPath, const TargetFolders& folders);

// Returns the path an entry would have: the folder its group's kind chooses
// (installPath is the group's text, for SystemFolder the folder that
// SystemInstallFolder gave), a "\" unless it ends in one, and the text
// after the last "\" of the entry's build path, whatever its length. Empty
// when the build path gives no file name or the folder of the kind is not
// known. Calls folders.ensurePrismVistaFolder for a PrismVistaFolder entry.
std::string ComposeTargetPath(std::string_view buildPath, std::string_view installPath, InstallPathKind kind,
                              const TargetFolders& folders);

// Returns the target path of an entry: the folder its group's kind chooses
// (installPath is the group's text, for SystemFolder the folder that
// SystemInstallFolder gave), a "\" unless it ends in one, and the text after
// the last "\" of the entry's build path. Empty, so that nothing is written
// for the entry, when the build path gives no file name, when the folder of
// the kind is not known (a suite folder the control library did not name
// must not turn into the root of the current drive), or when the path would
// be longer than kLongestTargetPath (cutting it would name another file).
std::string BuildTargetPath(std::string_view buildPath, std::string_view installPath, InstallPathKind kind,
                            const TargetFolders& folders);

}  // namespace package
