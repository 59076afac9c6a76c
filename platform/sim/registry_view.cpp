/*
 * Maps HKEY_LOCAL_MACHINE key paths to where a 32-bit program's view of them lands. Each path is
 * split into levels, Wow6432Node levels are inserted or moved, and the levels are joined again
 * with single backslashes. ThirtyTwoBitViewPath does the redirection and always passes its result
 * through FollowWow64Links. That second step folds the link keys back onto their real places:
 * Software\Wow6432Node\Classes, the shared keys, and the Classes\Wow6432Node links to the shared
 * Classes keys. Every name comparison goes through formats::SameName, while the output keeps the
 * levels as the caller spelt them; no state is kept between calls.
 */
#include "platform/sim/registry_view.h"

#include <vector>

#include "formats/name_fold.h"
#include "platform/sim/registry.h"

namespace platform::sim {

namespace {

using Levels = std::vector<std::string_view>;

// Level names matched at fixed depths: Software at level 0, Classes or Wow6432Node at level 1 or
// 2.
constexpr std::string_view kSoftware = "Software";
constexpr std::string_view kClasses = "Classes";
constexpr std::string_view kWow6432Node = "Wow6432Node";

// The parts of Software\Classes that each view has for itself; the rest of
// Software\Classes is shared.
constexpr std::string_view kSeparateClasses[] = {"CLSID", "DirectShow", "Interface", "Media Type",
                                                 "MediaFoundation"};
// Keys of Software\Classes\Wow6432Node that are links back to the shared ones.
constexpr std::string_view kClassesLinks[] = {"AppId", "Protocols", "TypeLib"};
// Keys below Software that both views share: in Software\Wow6432Node they are
// links to the 64-bit keys. This is the list a 64-bit Wine prefix links, which
// follows Windows 7's table of shared keys (where Windows shares
// Software\Clients, Wine links Software\Microsoft\Clients instead).
constexpr std::string_view kSharedKeys[] = {
    "Microsoft\\Clients",
    "Microsoft\\Cryptography\\Calais\\Current",
    "Microsoft\\Cryptography\\Calais\\Readers",
    "Microsoft\\Cryptography\\Services",
    "Microsoft\\CTF\\SystemShared",
    "Microsoft\\CTF\\TIP",
    "Microsoft\\DFS",
    "Microsoft\\Driver Signing",
    "Microsoft\\EnterpriseCertificates",
    "Microsoft\\EventSystem",
    "Microsoft\\MSMQ",
    "Microsoft\\Non-Driver Signing",
    "Microsoft\\Notepad\\DefaultFonts",
    "Microsoft\\OLE",
    "Microsoft\\RAS",
    "Microsoft\\RPC",
    "Microsoft\\SystemCertificates",
    "Microsoft\\TermServLicensing",
    "Microsoft\\Transaction Server",
    "Microsoft\\Windows\\CurrentVersion\\App Paths",
    "Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
    "Microsoft\\Windows\\CurrentVersion\\Group Policy",
    "Microsoft\\Windows\\CurrentVersion\\Policies",
    "Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Setup",
    "Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
    "Microsoft\\Windows NT\\CurrentVersion\\Console",
    "Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
    "Microsoft\\Windows NT\\CurrentVersion\\FontLink",
    "Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
    "Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    "Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    "Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
    "Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
    "Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
    "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    "Microsoft\\Windows NT\\CurrentVersion\\Perflib",
    "Microsoft\\Windows NT\\CurrentVersion\\Ports",
    "Microsoft\\Windows NT\\CurrentVersion\\Print",
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    "Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    "Policies",
    "Registered Applications",
};

// Single point where level names are compared, so the tables and the path agree on what counts as
// the same name.
bool Is(std::string_view level, std::string_view name) { return formats::SameName(level, name); }

template <std::size_t N>
bool IsOneOf(std::string_view level, const std::string_view (&names)[N]) {
  // Linear scan; the first table entry that matches ends it.
  for (std::string_view name : names)
    if (Is(level, name)) return true;
  return false;
}

// true when levels, from index at on, start with the levels of prefix.
bool StartsWith(const Levels& levels, std::size_t at, std::string_view prefix) {
  // The prefix is split on every call; whole levels are compared, so "Microsoft\\OLE" matches
  // Microsoft\OLE\X but not Microsoft\OLEX. at must not exceed levels.size(), since the
  // subtraction below is unsigned.
  const Levels wanted = Registry::SplitPath(prefix);
  if (levels.size() - at < wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (!Is(levels[at + i], wanted[i])) return false;
  return true;
}

// Empty levels give an empty string; no backslash is added before the first level or after the
// last.
std::string Join(const Levels& levels) {
  std::string out;
  for (std::string_view level : levels) {
    if (!out.empty()) out.push_back('\\');
    out.append(level);
  }
  return out;
}

// true when levels begin with "Software".
bool InSoftware(const Levels& levels) { return !levels.empty() && Is(levels[0], kSoftware); }

}  // namespace

// Worked cases: Software\Microsoft\Foo becomes Software\Wow6432Node\Microsoft\Foo.
// Software\Classes\CLSID\X becomes Software\Classes\Wow6432Node\CLSID\X. Software\Classes\.txt is
// unchanged, and a bare Software becomes Software\Wow6432Node.
std::string ThirtyTwoBitViewPath(std::string_view path) {
  Levels levels = Registry::SplitPath(path);
  // Outside Software the link step changes no level, so the result is only the rejoined path.
  if (!InSoftware(levels)) return FollowWow64Links(path);
  // Under Classes only the separate COM keys are redirected; Classes itself and its other subkeys
  // stay shared.
  if (levels.size() >= 2 && Is(levels[1], kClasses)) {
    if (levels.size() >= 3 && IsOneOf(levels[2], kSeparateClasses))
      levels.insert(levels.begin() + 2, kWow6432Node);
  } else if (levels.size() < 2 || !Is(levels[1], kWow6432Node)) {
    levels.insert(levels.begin() + 1, kWow6432Node);
  }
  // The links undo redirection of shared keys: Software\Microsoft\OLE is first sent to
  // Software\Wow6432Node\Microsoft\OLE and comes back here as Software\Microsoft\OLE.
  return FollowWow64Links(Join(levels));
}

std::string FollowWow64Links(std::string_view path) {
  Levels levels = Registry::SplitPath(path);
  // At least three levels are needed, so Software\Wow6432Node alone stays as it is.
  if (InSoftware(levels) && levels.size() >= 3 && Is(levels[1], kWow6432Node)) {
    if (Is(levels[2], kClasses)) {
      // Software\Wow6432Node\Classes is Software\Classes\Wow6432Node.
      levels[1] = kClasses;
      levels[2] = kWow6432Node;
    } else {
      // The first shared key that is a whole-level prefix of the rest of the path wins; one match
      // is enough.
      for (std::string_view shared : kSharedKeys) {
        if (StartsWith(levels, 2, shared)) {
          // Dropping Wow6432Node turns the path into the 64-bit key, e.g.
          // Software\Wow6432Node\Policies\X becomes Software\Policies\X.
          levels.erase(levels.begin() + 1);
          break;
        }
      }
    }
  }
  if (InSoftware(levels) && levels.size() >= 4 && Is(levels[1], kClasses) &&
      Is(levels[2], kWow6432Node) && IsOneOf(levels[3], kClassesLinks)) {
    // Removes the Wow6432Node level, so Software\Classes\Wow6432Node\AppId\X leads to
    // Software\Classes\AppId\X.
    levels.erase(levels.begin() + 2);
  }
  return Join(levels);
}

}  // namespace platform::sim
