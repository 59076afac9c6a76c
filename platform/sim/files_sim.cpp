/*
 * Implements the platform's Win32-style file functions on the current simulated machine, passing
 * each call to that machine's FileSystem along with the machine clock's time. Each call leaves its
 * error code in the machine's lastError, so callers read failures the Win32 way. Successful
 * creations, deletions, moves and changes of time or attributes are written to the change log
 * under the node's real path. While Wow64 redirection is on, that path can differ from the one
 * asked for. WriteFile, MoveFileA and GetTempFileNameA first ask the machine's fault table whether
 * to fail, which lets tests inject errors.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/sim/change_log.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine.h"

namespace platform {

namespace {

// Both helpers look up sim::Current() on every call, so they always act on whichever machine is
// current at that moment.
sim::FileSystem& Fs() { return sim::Current().files; }
FileTime Now() { return sim::Current().clock.NowFileTime(); }

// The file system's handle number travels inside the RawHandle pointer and is taken back out here;
// CreateFileA and Close convert it the same way.
std::uintptr_t Raw(const FileHandle& f) { return reinterpret_cast<std::uintptr_t>(f.Get()); }

// Sets the last error from an operation's code and returns whether it succeeded.
bool Report(Dword code) {
  sim::Current().lastError = code;
  return code == 0;
}

// Copies text into a caller's buffer the way the Win32 path functions do:
// the length without terminator when it fits, else the size needed.
Dword CopyOut(const std::string& text, char* buffer, Dword size) {
  // Example: for an 8-character text, a size of 8 copies nothing and returns 9, while a size of 9
  // copies the text with its terminator and returns 8.
  if (!buffer || size <= text.size()) return static_cast<Dword>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<Dword>(text.size());
}

}  // namespace

// A failed close is reported through lastError, like every other call here.
bool FileHandleTraits::Close(Value v) {
  return Report(Fs().Close(reinterpret_cast<std::uintptr_t>(v)));
}

FileHandle CreateFileA(const char* path, Dword access, Dword shareMode, Dword disposition,
                       Dword flagsAndAttributes) {
  if (!path) {
    Report(err::kPathNotFound);
    return FileHandle();
  }
  std::uintptr_t h = 0;
  Dword rc = Fs().Open(path, access, shareMode, disposition, flagsAndAttributes, Now(), false, &h);
  // Set directly rather than through Report, because a nonzero code can come with a valid handle;
  // whether h is nonzero decides failure.
  sim::Current().lastError = rc;
  if (h == 0) return FileHandle();
  // Success without ERROR_ALREADY_EXISTS from a disposition that creates:
  // the file is new.
  if (rc == 0 && (disposition == kCreateNew || disposition == kCreateAlways || disposition == kOpenAlways))
    sim::RecordFileChange(sim::Current(), Fs().NodeOf(h)->path, {{"created", "1"}});
  return FileHandle(reinterpret_cast<RawHandle>(h));
}

bool WriteFile(const FileHandle& file, const void* data, Dword size, Dword* written) {
  Dword done = 0;
  // An injected fault fails the call before anything is written.
  if (const Dword fault = sim::Current().faults.Check("WriteFile")) {
    if (written) *written = 0;
    return Report(fault);
  }
  bool ok = Report(Fs().Write(Raw(file), data, size, &done, Now()));
  // Passes on whatever count Write gave, including when the write failed.
  if (written) *written = done;
  return ok;
}

bool ReadFile(const FileHandle& file, void* data, Dword size, Dword* read) {
  Dword done = 0;
  bool ok = Report(Fs().Read(Raw(file), data, size, &done, Now()));
  if (read) *read = done;
  return ok;
}

Dword GetFileSize(const FileHandle& file, Dword* high) {
  sim::OpenFile* h = Fs().Handle(Raw(file));
  if (!h) {
    Report(err::kInvalidHandle);
    // 0xFFFFFFFF is also a valid low word for a large file; lastError, which is set to 0 on
    // success below, tells the two cases apart.
    return 0xFFFFFFFFu;
  }
  std::uint64_t size = Fs().Nodes().at(h->key).data->size();
  // Example: a 5 GiB file gives *high 1 and a return value of 1073741824.
  if (high) *high = static_cast<Dword>(size >> 32);
  Report(0);
  return static_cast<Dword>(size);
}

bool GetFileTime(const FileHandle& file, FileTime* creation, FileTime* lastAccess,
                 FileTime* lastWrite) {
  sim::OpenFile* h = Fs().Handle(Raw(file));
  if (!h) return Report(err::kInvalidHandle);
  const sim::FsNode& node = Fs().Nodes().at(h->key);
  if (creation) *creation = node.creation;
  if (lastAccess) *lastAccess = node.lastAccess;
  if (lastWrite) *lastWrite = node.lastWrite;
  return Report(0);
}

bool SetFileTime(const FileHandle& file, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  sim::OpenFile* h = Fs().Handle(Raw(file));
  if (!h) return Report(err::kInvalidHandle);
  // Only a handle opened with generic write access may change the times.
  if (!(h->access & kGenericWrite)) return Report(err::kAccessDenied);
  // By the handle's node, not its path: the path may be redirected now
  // differently from when the handle was opened.
  sim::FsNode* node = Fs().NodeOf(Raw(file));
  // Only the times passed in are set and logged; with all three null the call still succeeds and
  // nothing is recorded.
  std::vector<sim::EventField> times;
  if (creation) {
    node->creation = *creation;
    times.emplace_back("creation", sim::FormatIsoFileTime(*creation));
  }
  if (lastAccess) {
    node->lastAccess = *lastAccess;
    times.emplace_back("access", sim::FormatIsoFileTime(*lastAccess));
  }
  if (lastWrite) {
    node->lastWrite = *lastWrite;
    times.emplace_back("write", sim::FormatIsoFileTime(*lastWrite));
  }
  if (!times.empty()) sim::RecordFileChange(sim::Current(), node->path, std::move(times));
  return Report(0);
}

long CompareFileTime(const FileTime* a, const FileTime* b) {
  if (!a || !b) return -1;  // as Wine answers; Windows faults
  const std::uint64_t x = a->Value();
  const std::uint64_t y = b->Value();
  return x < y ? -1 : (x > y ? 1 : 0);
}

Dword GetFileAttributesA(const char* path) {
  if (!path) {
    Report(err::kPathNotFound);
    return kInvalidFileAttributes;
  }
  const sim::FsNode* node = Fs().Find(path);
  if (!node) {
    auto abs = Fs().Resolve(path);
    // Tells a missing file in an existing folder (file not found) from a missing folder (path not
    // found); for "C:\a\b.txt" the answer depends on whether "C:\a" is a folder.
    const sim::FsNode* parent = abs ? Fs().Find(sim::FileSystem::ParentOf(*abs)) : nullptr;
    Report((parent && parent->directory) ? err::kFileNotFound : err::kPathNotFound);
    return kInvalidFileAttributes;
  }
  // A file whose deletion waits for its handles is no longer there to ask
  // about (Windows answers so; Wine still shows it).
  if (node->deletePending) {
    Report(err::kAccessDenied);
    return kInvalidFileAttributes;
  }
  Report(0);
  return node->attributes;
}

bool SetFileAttributesA(const char* path, Dword attributes) {
  if (!path) return Report(err::kPathNotFound);
  const sim::FsNode* node = Fs().Find(path);
  // Read before the change, so that the log records attributes only when their value actually
  // changes.
  const Dword before = node ? node->attributes : kInvalidFileAttributes;
  if (!Report(Fs().SetAttributes(path, attributes))) return false;
  node = Fs().Find(path);
  if (node->attributes != before) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(node->attributes));
    sim::RecordFileChange(sim::Current(), node->path, {{"attributes", hex}});
  }
  return true;
}

bool DeleteFileA(const char* path) {
  if (!path) return Report(err::kPathNotFound);
  const sim::FsNode* node = Fs().Find(path);
  // The real path is taken before deleting because the node may be gone afterwards; under
  // redirection it differs from path.
  const std::string real = node ? node->path : std::string();
  if (!Report(Fs().DeleteFile(path))) return false;
  sim::RecordFileChange(sim::Current(), real, {{"deleted", "1"}});
  return true;
}

bool CreateDirectoryA(const char* path) {
  if (!path) return Report(err::kPathNotFound);
  if (!Report(Fs().CreateDirectory(path, Now()))) return false;
  // Looks the new folder up by the same path, which resolves as the creation did, so the log
  // records where the folder really is.
  sim::RecordFileChange(sim::Current(), Fs().Find(path)->path, {{"created", "1"}, {"folder", "1"}});
  return true;
}

bool RemoveDirectoryA(const char* path) {
  if (!path) return Report(err::kPathNotFound);
  const sim::FsNode* node = Fs().Find(path);
  const std::string real = node ? node->path : std::string();
  if (!Report(Fs().RemoveDirectory(path))) return false;
  sim::RecordFileChange(sim::Current(), real, {{"deleted", "1"}, {"folder", "1"}});
  return true;
}

bool MoveFileA(const char* from, const char* to) {
  if (!from || !to) return Report(err::kPathNotFound);
  if (const Dword fault = sim::Current().faults.Check("MoveFileA")) return Report(fault);
  const sim::FsNode* node = Fs().Find(from);
  const std::string real = node ? node->path : std::string();
  if (!Report(Fs().Move(from, to))) return false;
  // Find(to) returns the node at its new place, so the log records the real destination.
  sim::RecordFileChange(sim::Current(), real, {{"movedTo", Fs().Find(to)->path}});
  return true;
}

Dword GetTempPathA(Dword size, char* buffer) {
  Report(0);
  return CopyOut(sim::Current().tempPath, buffer, size);
}

unsigned GetTempFileNameA(const char* folder, const char* prefix, unsigned unique, char* out) {
  if (!folder || !out) {
    Report(err::kInvalidParameter);
    return 0;
  }
  if (const Dword fault = sim::Current().faults.Check("GetTempFileNameA")) {
    Report(fault);
    return 0;
  }
  std::string base = folder;
  // A folder given without a trailing separator gets one, and an empty folder becomes "\".
  if (base.empty() || base.back() != '\\') base.push_back('\\');
  // Only the first three characters of the prefix are used; a null prefix adds none.
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  auto nameFor = [&](unsigned n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return base + pre + hex + ".tmp";
  };
  // A nonzero unique only builds the name: nothing is created or checked on disk, and the low 16
  // bits of unique are returned.
  if (unique != 0) {
    std::string name = nameFor(unique);
    if (name.size() >= kMaxPath) {
      Report(206);  // ERROR_FILENAME_EXCED_RANGE
      return 0;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    Report(0);
    return unique & 0xFFFF;
  }
  sim::Machine& m = sim::Current();
  // The counter lives in the machine, so numbering resumes where the last call stopped; n == 0 is
  // skipped because a return of 0 means failure.
  for (unsigned tries = 0; tries < 0x10000; ++tries) {
    unsigned n = (++m.tempCounter) & 0xFFFF;
    if (n == 0) continue;
    std::string name = nameFor(n);
    if (name.size() >= kMaxPath) {
      Report(206);  // ERROR_FILENAME_EXCED_RANGE
      return 0;
    }
    std::uintptr_t h = 0;
    // kCreateNew with no sharing takes the name only when no file has it. kFileExists moves on to
    // the next number, and any other failure ends the call.
    Dword rc = m.files.Open(name, kGenericWrite, 0, kCreateNew, kAttrNormal, Now(), false, &h);
    if (rc == err::kFileExists) continue;
    if (h == 0) {
      Report(rc);
      return 0;
    }
    sim::RecordFileChange(m, m.files.NodeOf(h)->path, {{"created", "1"}});
    // The new file stays on disk, empty, for the caller to use.
    m.files.Close(h);
    std::memcpy(out, name.c_str(), name.size() + 1);
    Report(0);
    return n;
  }
  // Reached only after every one of the 65536 numbers has been tried.
  Report(err::kFileExists);
  return 0;
}

unsigned GetSystemDirectoryA(char* buffer, unsigned size) {
  // This query never fails, so lastError is cleared before the copy.
  Report(0);
  return CopyOut(sim::Current().systemDirectory, buffer, size);
}

Dword GetCurrentDirectoryA(Dword size, char* buffer) {
  Report(0);
  return CopyOut(Fs().CurrentDirectory(), buffer, size);
}

bool SetCurrentDirectoryA(const char* path) {
  if (!path) return Report(err::kInvalidParameter);
  return Report(Fs().SetCurrentDirectory(path));
}

}  // namespace platform
