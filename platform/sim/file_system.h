// The simulated machine's file system: drive letters, case-insensitive names,
// attributes, three file times, share modes and files held by other programs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::sim {

// One file or folder.
struct FsNode {
  std::string path;  // full path as it was created, e.g. "C:\Windows\system32"
  bool directory = false;
  // Deleted while handles were open on it: the name stays taken (and the
  // file unusable) until the last of them is closed, as on Windows.
  bool deletePending = false;
  Dword attributes = kAttrNormal;
  FileTime creation, lastAccess, lastWrite;
  std::shared_ptr<std::vector<std::uint8_t>> data = std::make_shared<std::vector<std::uint8_t>>();
};

// An open handle (ours or another program's).
struct OpenFile {
  std::string key;  // folded path of the node
  Dword access = 0;
  Dword share = 0;
  std::uint64_t position = 0;
  bool external = false;  // held by another program, not by the updater
  // For another program's handle: the virtual time (ms) at which that program
  // lets go of the file; none: it holds the file until told otherwise.
  std::optional<std::uint64_t> releaseAtMs;
};

class FileSystem {
 public:
  FileSystem();

  // Gives the file system the machine's clock (virtual milliseconds), so that
  // other programs' handles with a release time are let go once the clock has
  // passed it: every operation that looks at open handles first closes those
  // that are due. Without a clock no handle is ever due.
  // The clock stays with this file system when another one's contents are
  // assigned to it (a machine loaded from a folder), and a copy has none.
  void AttachClock(std::function<std::uint64_t()> nowMs) { nowMs_.now = std::move(nowMs); }
  // Makes another program's handle end at virtual time ms (or, with nullopt,
  // hold on until closed). false when handle is not another program's handle.
  bool ReleaseAt(std::uintptr_t handle, std::optional<std::uint64_t> ms);
  // Closes the other programs' handles whose release time has come; returns
  // how many were closed.
  std::size_t ReleaseDueHandles();

  // Turns a path into an absolute, normalised one ("C:\a\b"), resolving it
  // against the current directory. Separators are "\" and "/" (never the
  // second byte of a double-byte character); "." and ".." are applied and
  // repeated separators collapse. nullopt for an unusable path.
  std::optional<std::string> Resolve(std::string_view path) const;
  // Returns the case-folded key of an absolute, normalised path.
  static std::string KeyOf(std::string_view absolutePath);
  // Returns the folder part of an absolute normalised path ("C:\a" for
  // "C:\a\b"); the root ("C:\") for its direct children.
  static std::string ParentOf(std::string_view absolutePath);

  const FsNode* Find(std::string_view path) const;
  FsNode* Find(std::string_view path);

  // Adds a volume root such as "C:" with its free space.
  void AddDrive(char letter, std::uint64_t freeBytes);
  // true when the volume exists.
  bool HasDrive(char letter) const;
  std::uint64_t FreeBytes(char letter) const;
  void SetFreeBytes(char letter, std::uint64_t freeBytes);

  // Creates every missing folder of path (a convenience for tests and machine
  // files, not a Windows operation).
  bool MakeFolders(std::string_view path, FileTime now);
  // Creates or replaces a file with content, creating its folders (test and
  // machine-file helper). Returns the node.
  FsNode* PutFile(std::string_view path, std::vector<std::uint8_t> content, FileTime time,
                  Dword attributes = kAttrArchive);

  // Win32-shaped operations; they return a Win32 error code (0 on success).
  // Share modes are checked as Windows checks them: an open that asks to
  // read, write or delete meets every handle that reads, writes or deletes,
  // and each side must share what the other does (an open that asks for none
  // of the three is not checked). Deleting and moving a file open it for
  // deletion, sharing everything. A file deleted while handles are open on it
  // keeps its name until they are closed; it cannot be opened, moved or
  // replaced meanwhile. Overwriting, truncating and deleting give the old
  // bytes back to the volume's free space.
  Dword Open(std::string_view path, Dword access, Dword share, Dword disposition, Dword attributes,
             FileTime now, bool external, std::uintptr_t* handle);
  Dword Close(std::uintptr_t handle);
  OpenFile* Handle(std::uintptr_t handle);
  const OpenFile* Handle(std::uintptr_t handle) const;
  Dword Read(std::uintptr_t handle, void* out, Dword size, Dword* done, FileTime now);
  Dword Write(std::uintptr_t handle, const void* data, Dword size, Dword* done, FileTime now);
  Dword DeleteFile(std::string_view path);
  Dword CreateDirectory(std::string_view path, FileTime now);
  Dword RemoveDirectory(std::string_view path);
  // Renames or moves a file or folder. A file open elsewhere moves only when
  // every handle shares deletion, and those handles follow it; a file moved
  // to another drive takes its bytes' space from that drive.
  Dword Move(std::string_view from, std::string_view to);
  Dword SetAttributes(std::string_view path, Dword attributes);

  // Wow64 file-system redirection, the 32-bit program's view of a 64-bit
  // machine. Once set up, every path this class resolves (the Win32-shaped
  // operations and the test helpers PutFile, MakeFolders and Find alike) that
  // lies in systemFolder, or below it outside the exempt subfolders, is taken
  // to the same place in wow64Folder while redirection is enabled. Nodes()
  // and node paths always show where things really are.
  void SetUpWow64Redirection(std::string_view systemFolder, std::string_view wow64Folder,
                             std::vector<std::string> exemptSubfolders);
  // true when SetUpWow64Redirection has been called (a 64-bit machine).
  bool HasWow64Redirection() const { return !redirectFromKey_.empty(); }
  // Switches redirection on or off (Wow64EnableWow64FsRedirection); returns
  // the previous setting. Without SetUpWow64Redirection it changes nothing.
  bool EnableRedirection(bool enabled);
  // true when paths in the system folder are being redirected now.
  bool RedirectionActive() const { return HasWow64Redirection() && redirectionEnabled_; }
  // Returns the node an open handle stands for, or null.
  FsNode* NodeOf(std::uintptr_t handle);

  // The current directory, always absolute and without a trailing "\" except
  // at a root.
  const std::string& CurrentDirectory() const { return current_; }
  Dword SetCurrentDirectory(std::string_view path);

  // Every node, ordered by key (folders before their content).
  const std::map<std::string, FsNode>& Nodes() const { return nodes_; }
  // Returns how many handles are open now (for leak checks in tests); other
  // programs' handles whose release time has passed are not counted.
  std::size_t OpenHandleCount(bool includeExternal) const;
  // Returns the handles other programs hold (external ones), in order.
  std::vector<std::uintptr_t> ExternalHandles() const;

 private:
  Dword CheckSharing(const std::string& key, Dword access, Dword share) const;
  // true when a handle is open on key (any access).
  bool HasHandles(const std::string& key) const;
  // true when an other program's handle is due to be let go.
  bool IsDue(const OpenFile& handle) const;
  // Removes a node whose deletion waited for its handles, once none is left.
  void FinishPendingDelete(const std::string& key);
  // Returns an absolute normalised path as the program sees it: redirected
  // when the Wow64 rule applies, else unchanged.
  std::string Redirect(std::string absolutePath) const;

  std::map<std::string, FsNode> nodes_;
  std::map<char, std::uint64_t> drives_;
  std::map<std::uintptr_t, OpenFile> handles_;
  // The machine's clock, which belongs to the machine rather than to the
  // files: copying does not take it along, assigning does not replace it.
  struct AttachedClock {
    std::function<std::uint64_t()> now;
    AttachedClock() = default;
    AttachedClock(const AttachedClock&) {}
    AttachedClock& operator=(const AttachedClock&) { return *this; }
  };
  AttachedClock nowMs_;
  std::uintptr_t nextHandle_ = 0x100;
  std::string current_ = "C:\\";
  std::string redirectFromKey_;             // folded system folder; empty: no redirection
  std::string redirectTo_;                  // the Wow64 system folder as created
  std::vector<std::string> exemptKeys_;     // folded subfolders that stay in place
  bool redirectionEnabled_ = true;
};

// Shows the machine's real file system (redirection off) while it lives, for
// tests and machine files that place or check files where they really are.
class ScopedNativeView {
 public:
  explicit ScopedNativeView(FileSystem& files) : files_(files), previous_(files.EnableRedirection(false)) {}
  ~ScopedNativeView() { files_.EnableRedirection(previous_); }
  ScopedNativeView(const ScopedNativeView&) = delete;
  ScopedNativeView& operator=(const ScopedNativeView&) = delete;

 private:
  FileSystem& files_;
  bool previous_;
};

}  // namespace platform::sim
