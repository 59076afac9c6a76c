// Packing an update package from its source folder (README.md, "Package
// source folders"):
//
//   uplist.ini                the update list, UTF-8 or ASCII
//   history.txt               the change history, UTF-8
//   files/group<g>/<name>     the new file of each list entry: <name> is the
//                             text after the last '\' of the entry's "Path%d"
//
// into the folder the Win32 build embeds: UPLIST.INI (code page 932, CR LF,
// "PathTimeL%d"/"PathTimeH%d" filled from each file's last-write time where
// the list gives none), MSG.TXT (code page 932, CR LF), one SZDD payload
// "%02d%02d.BIN" per entry, package.rc naming them as FILES resources, and
// package.stamp, which changes exactly when a resource does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace upkit {

// One list entry of a source folder.
struct SourceEntry {
  int group = 0;
  int file = 0;
  std::string resource;          // "0603.BIN"
  std::filesystem::path hostPath;  // SOURCE/files/group6/<name>
  std::string relativePath;      // "files/group6/<name>", for messages
};

// A source folder read and converted, ready to compress.
struct PackageSource {
  std::string list;     // UPLIST.INI as packed: code page 932, CR LF, times filled
  std::string history;  // MSG.TXT: code page 932, CR LF
  std::vector<SourceEntry> entries;  // in list order
};

// Returns true and fills *source from the folder dir; otherwise returns false
// with one line per problem in *errors, each naming its file (and line):
// a character code page 932 cannot hold, a missing or superfluous file, a
// list without the keys packing needs, a time given only by one half.
bool LoadPackageSource(const std::filesystem::path& dir, PackageSource* source, std::vector<std::string>* errors);

// Returns a file's last-write time as a Windows FILETIME (100-nanosecond
// intervals since 1601-01-01 UTC); false for an unreadable file or a time
// before 1601.
bool LastWriteFileTime(const std::filesystem::path& file, uint64_t* fileTime);

// One payload done, reported in list order.
struct PackProgress {
  int done = 0;   // payloads finished so far, this one included
  int total = 0;
  const SourceEntry* entry = nullptr;
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
};

struct PackOptions {
  // Payloads compressed at once; the output is the same for any value.
  int jobs = 2;
  // Called on the calling thread after each payload, in list order.
  std::function<void(const PackProgress&)> progress;
};

// What a pack did.
struct PackOutcome {
  std::vector<std::string> errors;    // why nothing was written
  int written = 0;                    // output files replaced or created
  int unchanged = 0;                  // output files that already held the bytes
  int removed = 0;                    // stale payloads taken out of the folder
  uint64_t bytesIn = 0;               // the entries' files added up
  uint64_t bytesOut = 0;              // the payloads added up
};

// Packs the source folder into out. Everything is read, converted,
// compressed and checked (CheckPackage) before the first byte is written; a
// problem leaves out as it was. Each output file is written to a temporary
// neighbour and renamed into place, and only when its bytes change, so an
// unchanged source rewrites nothing and package.stamp keeps its time. Payload
// files in out that the list no longer names are removed. The same source
// always gives the same bytes. Returns true on success.
bool PackPackage(const std::filesystem::path& source, const std::filesystem::path& out, const PackOptions& options,
                 PackOutcome* outcome);

// Returns package.rc for the resources named, in that order, found in the
// folder out (an absolute path): one "NAME" FILES "path" line each, every
// one followed by a LANGUAGE statement (Japanese), which also keeps the
// resource compiler from joining one line's path with the next line's name.
std::string PackageRc(const std::filesystem::path& out, const std::vector<std::string>& names);

}  // namespace upkit
