/*
 * Keeps the simulated machine's files in memory. nodes_ maps the folded key of each absolute path
 * to an FsNode, handles_ maps handle numbers to OpenFile records, and drives_ holds each drive's
 * free bytes. Each method that takes a path first passes it through Resolve, which makes it
 * absolute against current_, removes dots and applies WOW64 redirection, and then folds it with
 * KeyOf. Open adds handles that CheckSharing allows. DeleteFile only marks a node (deletePending),
 * and Close or DeleteFile removes it once no live handle is left. External handles whose release
 * time has passed count as gone, and Open, DeleteFile and Move close them first.
 */
#include "platform/sim/file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/name_fold.h"
#include "formats/cp932.h"

namespace platform::sim {

namespace {

// Returned when an operation that needs a folder finds a file.
constexpr Dword kErrorDirectory = 267;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits path into components at "\" and "/", never at the second byte of a
// double-byte character.
std::vector<std::string> SplitComponents(std::string_view path) {
  // Doubled, leading or trailing separators give empty components, which Resolve skips. For
  // example "\a\\b" gives "", "a", "" and "b", and an empty path gives one empty component.
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // A lead byte takes the next byte with it unchecked, so a 0x5C trail byte stays inside the
    // name. A lead byte at the very end is kept as an ordinary byte.
    if (formats::IsCp932LeadByte(c) && i + 1 < path.size()) {
      current.push_back(path[i]);
      current.push_back(path[++i]);
      continue;
    }
    if (IsSeparator(path[i])) {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(path[i]);
    }
  }
  parts.push_back(std::move(current));
  return parts;
}

bool HasDriveLetter(std::string_view p) {
  // Only ASCII letters count, so "1:x" or a lone "C" has no drive prefix.
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

char DriveOf(std::string_view absolute) {
  // An empty path is taken as drive C. Only the first byte is read and uppercased, so "c:\x" gives
  // 'C'.
  char d = absolute.empty() ? 'C' : absolute[0];
  return (d >= 'a' && d <= 'z') ? static_cast<char>(d - 'a' + 'A') : d;
}

// The access rights that take part in share checks, as the three sharing
// bits they need from every other handle (read, write, delete).
constexpr Dword kGenericAll = 0x10000000u;
constexpr Dword kFileReadData = 0x0001;
constexpr Dword kFileWriteData = 0x0002;
constexpr Dword kFileAppendData = 0x0004;

// For example read plus write access needs read and write sharing, DELETE alone needs delete
// sharing, and generic-all needs all three. Rights outside these bits need no sharing.
Dword SharedNeeds(Dword access) {
  Dword needs = 0;
  if (access & (kGenericRead | kGenericAll | kFileReadData)) needs |= kFileShareRead;
  if (access & (kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData)) needs |= kFileShareWrite;
  if (access & (kDelete | kGenericAll)) needs |= kFileShareDelete;
  return needs;
}

// What deleting or moving a file opens it with.
constexpr Dword kDeleteOpenAccess = kDelete;
// Sharing everything means such an open conflicts only with handles that do not share deletion,
// because the held-rights test always passes.
constexpr Dword kDeleteOpenShare = kFileShareRead | kFileShareWrite | kFileShareDelete;

// true when key is folder or lies below it.
bool Within(const std::string& key, const std::string& folder) {
  // A separator must follow the prefix, so "C:\AB" is not within "C:\A".
  return key.size() >= folder.size() && key.compare(0, folder.size(), folder) == 0 &&
         (key.size() == folder.size() || key[folder.size()] == '\\');
}

}  // namespace

// A new file system has only drive C, with its root folder and 20 GiB free.
FileSystem::FileSystem() { AddDrive('C', 20ull * 1024 * 1024 * 1024); }

std::optional<std::string> FileSystem::Resolve(std::string_view path) const {
  // An empty path resolves to nothing, which callers report as path-not-found.
  if (path.empty()) return std::nullopt;
  std::string base;
  std::string_view rest = path;
  if (HasDriveLetter(path)) {
    base = std::string(1, DriveOf(path)) + ":";
    rest = path.substr(2);
    if (rest.empty() || !IsSeparator(rest[0])) {
      // "C:name" is relative to the current directory of that drive; the
      // simulation keeps one current directory, used when it is on that drive.
      if (DriveOf(current_) == base[0]) {
        std::string joined = current_;
        if (joined.back() != '\\') joined.push_back('\\');
        return Resolve(joined + std::string(rest));
      }
      // "D:name" on a drive other than the current one is taken relative to that drive's root.
      std::string joined = base + "\\" + std::string(rest);
      return Resolve(joined);
    }
  } else if (IsSeparator(path[0])) {
    if (path.size() > 1 && IsSeparator(path[1])) return std::nullopt;  // UNC: no network here
    // A rooted path such as "\x" takes the first two bytes of the current directory as its drive.
    base = current_.substr(0, 2);
  } else {
    // A relative path is joined to the current directory and resolved again.
    std::string joined = current_;
    if (joined.back() != '\\') joined.push_back('\\');
    return Resolve(joined + std::string(path));
  }
  // The stack holds the surviving levels. ".." above the root is dropped, so "C:\..\x" gives
  // "C:\x".
  std::vector<std::string> stack;
  std::vector<std::string> parts = SplitComponents(rest);
  // Windows drops the dots and spaces that end the last level (unless the
  // path ends in a separator): "C:\a\x. " names "C:\a\x". Neither byte can be
  // the second byte of a double-byte character.
  if (!parts.empty() && parts.back() != "." && parts.back() != "..") {
    // A last level made only of dots and spaces, such as "...", becomes empty and is then skipped,
    // so "C:\a\..." gives "C:\a".
    std::string& last = parts.back();
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
  }
  for (auto& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(std::move(part));
  }
  // The root alone comes out as "C:\". Deeper paths never end in a separator.
  std::string out = base + "\\";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i) out.push_back('\\');
    out += stack[i];
  }
  // Redirection runs on the normalized path, so each method that resolves a path sees the
  // redirected location.
  return Redirect(std::move(out));
}

std::string FileSystem::Redirect(std::string absolutePath) const {
  if (!RedirectionActive()) return absolutePath;
  const std::string key = KeyOf(absolutePath);
  auto within = [&](const std::string& folderKey) {
    return key.size() >= folderKey.size() && key.compare(0, folderKey.size(), folderKey) == 0 &&
           (key.size() == folderKey.size() || key[folderKey.size()] == '\\');
  };
  // A path outside the redirected folder, or inside an exempt subfolder, is returned unchanged.
  if (!within(redirectFromKey_)) return absolutePath;
  for (const std::string& exempt : exemptKeys_)
    if (within(exempt)) return absolutePath;
  // Folding keeps byte lengths, so the key's prefix is the path's prefix;
  // the check keeps a path whose folding would not from being cut wrongly.
  const std::size_t n = redirectFromKey_.size();
  if (KeyOf(std::string_view(absolutePath).substr(0, n)) != redirectFromKey_) return absolutePath;
  // The first n bytes are replaced and the tail keeps its own case. If "C:\S" is redirected to
  // "C:\W", "c:\s\x.dll" becomes "C:\W\x.dll".
  return redirectTo_ + absolutePath.substr(n);
}

void FileSystem::SetUpWow64Redirection(std::string_view systemFolder, std::string_view wow64Folder,
                                       std::vector<std::string> exemptSubfolders) {
  redirectFromKey_.clear();  // resolve the folders themselves unredirected
  auto from = Resolve(systemFolder);
  auto to = Resolve(wow64Folder);
  if (!from || !to) return;
  exemptKeys_.clear();
  // Exempt subfolders are stored as keys under the resolved system folder, so Redirect compares
  // folded paths.
  for (const std::string& sub : exemptSubfolders) exemptKeys_.push_back(KeyOf(*from + "\\" + sub));
  redirectTo_ = *to;
  redirectFromKey_ = KeyOf(*from);
  redirectionEnabled_ = true;
}

bool FileSystem::EnableRedirection(bool enabled) {
  // Returns the previous setting, so a caller can restore it afterwards.
  return std::exchange(redirectionEnabled_, enabled);
}

FsNode* FileSystem::NodeOf(std::uintptr_t handle) {
  // Returns null for an unknown handle, or for a handle whose node no longer exists.
  OpenFile* h = Handle(handle);
  if (!h) return nullptr;
  auto it = nodes_.find(h->key);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Each map lookup uses this folded form, so two spellings that fold alike name the same node.
std::string FileSystem::KeyOf(std::string_view absolutePath) { return formats::FoldName(absolutePath); }

std::string FileSystem::ParentOf(std::string_view absolutePath) {
  // The last separator, found character by character.
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < absolutePath.size(); ++i) {
    if (formats::IsCp932LeadByte(static_cast<unsigned char>(absolutePath[i])) && i + 1 < absolutePath.size()) {
      ++i;
      continue;
    }
    if (absolutePath[i] == '\\') last = i;
  }
  // A path with no separator is its own parent.
  if (last == std::string_view::npos) return std::string(absolutePath);
  // A separator at index 2 belongs to the root: "C:\a" gives "C:\", and "C:\" gives itself.
  // Callers compare the parent with the path to spot a root.
  if (last == 2) return std::string(absolutePath.substr(0, 3));
  return std::string(absolutePath.substr(0, last));
}

const FsNode* FileSystem::Find(std::string_view path) const {
  // Resolves the path first, so relative and redirected paths find their node.
  auto abs = Resolve(path);
  if (!abs) return nullptr;
  auto it = nodes_.find(KeyOf(*abs));
  return it == nodes_.end() ? nullptr : &it->second;
}

FsNode* FileSystem::Find(std::string_view path) {
  return const_cast<FsNode*>(static_cast<const FileSystem*>(this)->Find(path));
}

void FileSystem::AddDrive(char letter, std::uint64_t freeBytes) {
  // A lowercase letter is uppercased. Adding an existing drive resets its free bytes, and emplace
  // keeps any existing root node.
  letter = DriveOf(std::string_view(&letter, 1));
  drives_[letter] = freeBytes;
  std::string root = std::string(1, letter) + ":\\";
  FsNode node;
  node.path = root;
  node.directory = true;
  node.attributes = kAttrDirectory;
  nodes_.emplace(KeyOf(root), std::move(node));
}

bool FileSystem::HasDrive(char letter) const { return drives_.count(DriveOf({&letter, 1})) != 0; }

std::uint64_t FileSystem::FreeBytes(char letter) const {
  auto it = drives_.find(DriveOf({&letter, 1}));
  return it == drives_.end() ? 0 : it->second;
}

void FileSystem::SetFreeBytes(char letter, std::uint64_t freeBytes) {
  drives_[DriveOf({&letter, 1})] = freeBytes;
}

bool FileSystem::MakeFolders(std::string_view path, FileTime now) {
  auto abs = Resolve(path);
  // The resolved path's first byte is its drive letter.
  if (!abs || !HasDrive((*abs)[0])) return false;
  std::string parent = ParentOf(*abs);
  // Recursion creates missing ancestors up to the root, whose parent is itself. The call fails if
  // any ancestor is a file.
  if (parent != *abs) {
    const FsNode* p = Find(parent);
    if (!p && !MakeFolders(parent, now)) return false;
    if (p && !p->directory) return false;
  }
  Dword rc = CreateDirectory(*abs, now);
  // An existing folder counts as success and an existing file as failure.
  if (rc == err::kAlreadyExists) return Find(*abs)->directory;
  return rc == 0;
}

FsNode* FileSystem::PutFile(std::string_view path, std::vector<std::uint8_t> content,
                            FileTime time, Dword attributes) {
  auto abs = Resolve(path);
  if (!abs || !MakeFolders(ParentOf(*abs), time)) return nullptr;
  // Whatever node has this key is overwritten in place. All three times become time, and any
  // missing parent folders are made first.
  FsNode& node = nodes_[KeyOf(*abs)];
  node.path = *abs;
  node.directory = false;
  node.attributes = attributes;
  node.creation = node.lastAccess = node.lastWrite = time;
  node.data = std::make_shared<std::vector<std::uint8_t>>(std::move(content));
  return &node;
}

bool FileSystem::ReleaseAt(std::uintptr_t handle, std::optional<std::uint64_t> ms) {
  auto it = handles_.find(handle);
  // Only external handles take a release time. Passing nullopt holds the file again with no time
  // limit.
  if (it == handles_.end() || !it->second.external) return false;
  it->second.releaseAtMs = ms;
  return true;
}

bool FileSystem::IsDue(const OpenFile& handle) const {
  // A handle is due only when it is external, has a release time, and the clock given to nowMs_
  // has reached that time. Share checks and counts ignore due handles even before they are closed.
  return handle.external && handle.releaseAtMs && nowMs_.now && nowMs_.now() >= *handle.releaseAtMs;
}

std::size_t FileSystem::ReleaseDueHandles() {
  // The ids are collected first because Close erases from handles_ and may erase nodes.
  std::vector<std::uintptr_t> due;
  for (const auto& [id, h] : handles_)
    if (IsDue(h)) due.push_back(id);
  for (std::uintptr_t id : due) Close(id);
  return due.size();
}

bool FileSystem::HasHandles(const std::string& key) const {
  for (const auto& [id, h] : handles_)
    if (h.key == key && !IsDue(h)) return true;
  return false;
}

void FileSystem::FinishPendingDelete(const std::string& key) {
  auto it = nodes_.find(key);
  // Runs after a delete request and after each Close. The node goes only once it is marked and no
  // live handle remains.
  if (it == nodes_.end() || !it->second.deletePending || HasHandles(key)) return;
  const char drive = it->second.path[0];
  // The file's bytes go back to its drive's free space.
  SetFreeBytes(drive, FreeBytes(drive) + it->second.data->size());
  nodes_.erase(it);
}

Dword FileSystem::CheckSharing(const std::string& key, Dword access, Dword share) const {
  // Opens that ask to read, write or delete nothing are not checked.
  const Dword needs = SharedNeeds(access);
  if (!needs) return 0;
  for (const auto& [id, h] : handles_) {
    if (h.key != key || IsDue(h)) continue;
    const Dword held = SharedNeeds(h.access);
    // A holder whose access has none of the read, write or delete bits never conflicts.
    if (!held) continue;
    if ((needs & ~h.share) != 0 || (held & ~share) != 0) return err::kSharingViolation;
  }
  return 0;
}

Dword FileSystem::Open(std::string_view path, Dword access, Dword share, Dword disposition,
                       Dword attributes, FileTime now, bool external, std::uintptr_t* handle) {
  *handle = 0;
  // Due external handles are closed first, so their holds no longer count.
  ReleaseDueHandles();
  // Any disposition outside the range from kCreateNew to kTruncateExisting is refused before the
  // path is looked at.
  if (disposition < kCreateNew || disposition > kTruncateExisting) return err::kInvalidParameter;
  auto abs = Resolve(path);
  if (!abs) return err::kPathNotFound;
  if (!HasDrive((*abs)[0])) return err::kPathNotFound;
  const std::string key = KeyOf(*abs);
  auto it = nodes_.find(key);
  Dword result = 0;
  if (it != nodes_.end()) {
    FsNode& node = it->second;
    // A folder cannot be opened as a file here.
    if (node.directory) return err::kAccessDenied;
    if (node.deletePending) return err::kAccessDenied;  // ERROR_ACCESS_DENIED, as Windows
    if (disposition == kCreateNew) return err::kFileExists;
    // Write access or a truncating disposition counts as writing. So a read-only file refuses
    // CREATE_ALWAYS even when only read access is asked for.
    const bool writes = (access & kGenericWrite) || disposition == kCreateAlways ||
                        disposition == kTruncateExisting;
    if (writes && (node.attributes & kAttrReadOnly)) return err::kAccessDenied;
    if (disposition == kTruncateExisting && !(access & kGenericWrite)) return err::kInvalidParameter;
    // Sharing is checked after the attribute checks, so a read-only file reports access denied
    // rather than a sharing violation.
    if (Dword rc = CheckSharing(key, access, share)) return rc;
    // Truncation gives the old bytes back to the drive before the data is replaced with an empty
    // buffer.
    if (disposition == kCreateAlways || disposition == kTruncateExisting) {
      // The old bytes go back to the volume.
      const char drive = node.path[0];
      SetFreeBytes(drive, FreeBytes(drive) + node.data->size());
      node.data = std::make_shared<std::vector<std::uint8_t>>();
      node.lastWrite = now;
      node.lastAccess = now;
    }
    if (disposition == kCreateAlways) {
      Dword a = attributes & 0x31A7;  // the attribute bits CreateFile applies
      // kAttrNormal is dropped and kAttrArchive is always added, so asking only for kAttrNormal
      // gives kAttrArchive alone.
      node.attributes = (a & ~kAttrNormal) | kAttrArchive;
    }
    // A handle is still made in this case. The nonzero result means success on an existing file,
    // not failure.
    if (disposition == kCreateAlways || disposition == kOpenAlways) result = err::kAlreadyExists;
  } else {
    // A missing file is file-not-found when its folder exists, and path-not-found otherwise.
    if (disposition == kOpenExisting || disposition == kTruncateExisting) {
      const FsNode* parent = Find(ParentOf(*abs));
      return (parent && parent->directory) ? err::kFileNotFound : err::kPathNotFound;
    }
    const FsNode* parent = Find(ParentOf(*abs));
    if (!parent || !parent->directory) return err::kPathNotFound;
    FsNode node;
    node.path = *abs;
    Dword a = attributes & 0x31A7;
    node.attributes = (a & ~kAttrNormal) | kAttrArchive;
    node.creation = node.lastAccess = node.lastWrite = now;
    nodes_.emplace(key, std::move(node));
  }
  OpenFile open;
  open.key = key;
  open.access = access;
  open.share = share;
  open.external = external;
  *handle = nextHandle_;
  nextHandle_ += 4;
  handles_.emplace(*handle, std::move(open));
  return result;
}

Dword FileSystem::Close(std::uintptr_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return err::kInvalidHandle;
  // The key is copied before the erase. If this was the last handle of a file marked for deletion,
  // the node is removed.
  const std::string key = it->second.key;
  handles_.erase(it);
  FinishPendingDelete(key);
  return 0;
}

OpenFile* FileSystem::Handle(std::uintptr_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

const OpenFile* FileSystem::Handle(std::uintptr_t handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

Dword FileSystem::Read(std::uintptr_t handle, void* out, Dword size, Dword* done, FileTime now) {
  *done = 0;
  OpenFile* h = Handle(handle);
  if (!h) return err::kInvalidHandle;
  if (!(h->access & kGenericRead)) return err::kAccessDenied;
  FsNode& node = nodes_.at(h->key);
  const auto& data = *node.data;
  // Reading at or past the end succeeds with 0 bytes, and the last-access time is set even then.
  if (h->position < data.size()) {
    // With 10 bytes, position 8 and size 5, 2 bytes are copied and the position becomes 10.
    std::uint64_t n = std::min<std::uint64_t>(size, data.size() - h->position);
    std::memcpy(out, data.data() + h->position, n);
    h->position += n;
    *done = static_cast<Dword>(n);
  }
  node.lastAccess = now;
  return 0;
}

Dword FileSystem::Write(std::uintptr_t handle, const void* data, Dword size, Dword* done,
                        FileTime now) {
  *done = 0;
  OpenFile* h = Handle(handle);
  if (!h) return err::kInvalidHandle;
  if (!(h->access & kGenericWrite)) return err::kAccessDenied;
  FsNode& node = nodes_.at(h->key);
  const char drive = node.path[0];
  // end may lie past the file's size. With 10 bytes, position 12 and size 3, end is 15 and growth
  // is 5, and resize zero-fills bytes 10 and 11.
  std::uint64_t end = h->position + size;
  auto& bytes = *node.data;
  std::uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
  // Only growth counts against free space, since overwriting existing bytes needs none. On a full
  // disk nothing is written and *done stays 0.
  if (growth > FreeBytes(drive)) return 112;  // ERROR_DISK_FULL
  const auto* from = static_cast<const std::uint8_t*>(data);
  if (h->position == bytes.size()) {
    // Appending (the usual case): the bytes go in once, with no zero fill first.
    bytes.insert(bytes.end(), from, from + size);
  } else {
    if (end > bytes.size()) bytes.resize(end);
    if (size) std::memcpy(bytes.data() + h->position, from, size);
  }
  h->position = end;
  SetFreeBytes(drive, FreeBytes(drive) - growth);
  node.lastWrite = now;
  node.lastAccess = now;
  *done = size;
  return 0;
}

Dword FileSystem::DeleteFile(std::string_view path) {
  ReleaseDueHandles();
  auto abs = Resolve(path);
  if (!abs) return err::kPathNotFound;
  const std::string key = KeyOf(*abs);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    const FsNode* parent = Find(ParentOf(*abs));
    return (parent && parent->directory) ? err::kFileNotFound : err::kPathNotFound;
  }
  // Folders, files already marked for deletion and read-only files are refused before sharing is
  // checked.
  if (it->second.directory) return err::kAccessDenied;
  if (it->second.deletePending) return err::kAccessDenied;
  if (it->second.attributes & kAttrReadOnly) return err::kAccessDenied;
  // Fails only when a live handle does not share deletion.
  if (Dword rc = CheckSharing(key, kDeleteOpenAccess, kDeleteOpenShare)) return rc;
  // Handles that shared deletion keep the file (and its name) until closed.
  it->second.deletePending = true;
  // With no other handles the node goes at once.
  FinishPendingDelete(key);
  return 0;
}

Dword FileSystem::CreateDirectory(std::string_view path, FileTime now) {
  auto abs = Resolve(path);
  // Unlike MakeFolders, no ancestors are created here.
  if (!abs || !HasDrive((*abs)[0])) return err::kPathNotFound;
  const std::string key = KeyOf(*abs);
  // Any node at the key, file or folder, gives kAlreadyExists.
  if (nodes_.count(key)) return err::kAlreadyExists;
  const FsNode* parent = Find(ParentOf(*abs));
  if (!parent || !parent->directory) return err::kPathNotFound;
  FsNode node;
  node.path = *abs;
  node.directory = true;
  node.attributes = kAttrDirectory;
  node.creation = node.lastAccess = node.lastWrite = now;
  nodes_.emplace(key, std::move(node));
  return 0;
}

Dword FileSystem::RemoveDirectory(std::string_view path) {
  auto abs = Resolve(path);
  if (!abs) return err::kPathNotFound;
  const std::string key = KeyOf(*abs);
  auto it = nodes_.find(key);
  // A missing folder gives file-not-found even when its parent is missing.
  if (it == nodes_.end()) return err::kFileNotFound;
  if (!it->second.directory) return kErrorDirectory;
  // A drive root is its own parent and is never removed.
  if (ParentOf(*abs) == *abs) return err::kAccessDenied;  // a drive root
  // The folder's content follows "key\" in the map's order, though not
  // always right after key ("C:\A B" and "C:\AB" come between "C:\A" and
  // "C:\A\x").
  const std::string prefix = key + "\\";
  auto content = nodes_.lower_bound(prefix);
  // lower_bound of key plus "\" finds the first key with that prefix, if there is one.
  if (content != nodes_.end() && content->first.compare(0, prefix.size(), prefix) == 0)
    return err::kDirNotEmpty;
  nodes_.erase(it);
  return 0;
}

Dword FileSystem::Move(std::string_view from, std::string_view to) {
  ReleaseDueHandles();
  auto src = Resolve(from);
  auto dst = Resolve(to);
  // Due handles are closed before any check.
  if (!src || !dst) return err::kPathNotFound;
  const std::string srcKey = KeyOf(*src);
  const std::string dstKey = KeyOf(*dst);
  auto it = nodes_.find(srcKey);
  if (it == nodes_.end()) {
    const FsNode* parent = Find(ParentOf(*src));
    return (parent && parent->directory) ? err::kFileNotFound : err::kPathNotFound;
  }
  // A file marked for deletion cannot be moved.
  if (it->second.deletePending) return err::kAccessDenied;
  // The source is opened for deletion first, so a handle that does not share
  // deletion refuses the move whatever the destination is.
  for (const auto& [id, h] : handles_) {
    // For the source itself the full share check for a delete open applies. For a node inside a
    // moved folder, any handle with read, write or delete rights that does not share deletion
    // blocks the move.
    if (!Within(h.key, srcKey) || IsDue(h)) continue;
    if (h.key == srcKey ? CheckSharing(srcKey, kDeleteOpenAccess, kDeleteOpenShare) != 0
                        : SharedNeeds(h.access) && !(h.share & kFileShareDelete))
      return err::kSharingViolation;
  }
  // Equal keys mean the same node, since keys are folded.
  if (srcKey == dstKey) {
    it->second.path = *dst;  // a change of letter case only
    return 0;
  }
  const FsNode* parent = Find(ParentOf(*dst));
  if (!parent || !parent->directory) return err::kPathNotFound;
  if (nodes_.count(dstKey)) return err::kAlreadyExists;
  // Moving "C:\a" to "C:\a\b" would put a folder inside itself.
  if (it->second.directory && Within(dstKey, srcKey)) return err::kAccessDenied;  // into itself
  const char fromDrive = DriveOf(*src);
  const char toDrive = DriveOf(*dst);
  // Across drives only the file's byte count moves between the two free-space totals.
  if (fromDrive != toDrive) {
    // MoveFile copies a file to another volume; a folder cannot go there.
    if (it->second.directory) return 17;  // ERROR_NOT_SAME_DEVICE
    const std::uint64_t size = it->second.data->size();
    if (size > FreeBytes(toDrive)) return 112;  // ERROR_DISK_FULL
    SetFreeBytes(toDrive, FreeBytes(toDrive) - size);
    SetFreeBytes(fromDrive, FreeBytes(fromDrive) + size);
  }
  // The node itself, then its content, which starts at "srcKey\" in the
  // map's order (not necessarily right after srcKey).
  std::vector<std::pair<std::string, FsNode>> moved;
  auto take = [&](std::map<std::string, FsNode>::iterator i) {
    FsNode node = std::move(i->second);
    // Each path keeps its part below the source: moving "C:\a" to "C:\b" turns "C:\a\x" into
    // "C:\b\x".
    node.path = *dst + node.path.substr(src->size());
    moved.emplace_back(dstKey + i->first.substr(srcKey.size()), std::move(node));
    // erase returns the next iterator, which carries the loop on.
    return nodes_.erase(i);
  };
  take(it);
  const std::string prefix = srcKey + "\\";
  for (auto i = nodes_.lower_bound(prefix);
       i != nodes_.end() && i->first.compare(0, prefix.size(), prefix) == 0;)
    i = take(i);
  // All nodes are taken out before any is put back, so new keys that sort inside the old range are
  // not picked up again by the loop.
  for (auto& [key, node] : moved) nodes_.emplace(key, std::move(node));
  // Handles that shared deletion stay on the file under its new name.
  for (auto& [id, h] : handles_)
    if (Within(h.key, srcKey)) h.key = dstKey + h.key.substr(srcKey.size());
  return 0;
}

Dword FileSystem::SetAttributes(std::string_view path, Dword attributes) {
  FsNode* node = Find(path);
  if (!node) {
    auto abs = Resolve(path);
    if (!abs) return err::kPathNotFound;
    const FsNode* parent = Find(ParentOf(*abs));
    return (parent && parent->directory) ? err::kFileNotFound : err::kPathNotFound;
  }
  if (node->deletePending) return err::kAccessDenied;
  Dword a = attributes & 0x31A7;
  if (node->directory) {
    // A folder always keeps kAttrDirectory.
    node->attributes = (a & ~kAttrNormal) | kAttrDirectory;
  } else {
    // A file given no settable bits becomes kAttrNormal alone. With other bits, kAttrNormal is
    // dropped, so read-only plus normal keeps only read-only.
    node->attributes = (a == 0) ? kAttrNormal : a;
    if (node->attributes != kAttrNormal) node->attributes &= ~kAttrNormal;
  }
  return 0;
}

Dword FileSystem::SetCurrentDirectory(std::string_view path) {
  auto abs = Resolve(path);
  if (!abs) return err::kPathNotFound;
  const FsNode* node = Find(*abs);
  if (!node) return err::kFileNotFound;
  if (!node->directory) return kErrorDirectory;
  // The node's stored spelling is kept, not the caller's, so later relative paths use the stored
  // case.
  current_ = node->path;
  return 0;
}

std::size_t FileSystem::OpenHandleCount(bool includeExternal) const {
  return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(), [&](const auto& e) {
    // Due handles are not counted, even before they are closed.
    return (includeExternal || !e.second.external) && !IsDue(e.second);
  }));
}

std::vector<std::uintptr_t> FileSystem::ExternalHandles() const {
  std::vector<std::uintptr_t> out;
  for (const auto& [handle, open] : handles_)
    if (open.external) out.push_back(handle);
  return out;
}

}  // namespace platform::sim
