// A drive of a simulated machine kept as a host folder ("drive_c/") plus a
// manifest beside it ("drive_c.attributes") with what the host file system
// cannot hold: Windows attributes and the three FILETIMEs.
//
// Names: host names are UTF-8 and become code page 932 names in the machine.
// A name that has no exact code page 932 form, that Windows cannot use
// (see formats/file_name.h), or that
// equals a sibling's name ignoring case, is an error naming the host file.
// Symbolic links and special files are refused too.
//
// The manifest has one line per file or folder:
//   ATTRIBUTES CREATION ACCESS WRITE PATH
// ATTRIBUTES in hexadecimal ("0x" optional; a folder's include 0x10, a file's
// do not), the times as FILETIME numbers or ISO times (see
// file_time_text.h) or "-" for the default, and PATH relative to the drive's
// root with "\" or "/" between levels (UTF-8, matched ignoring case; it may
// hold spaces). Blank lines and lines starting with '#' or ';' are comments.
// A "-" write time is the default time the reader is given (the machine's
// clock at its start); a "-" creation or access time is the line's write
// time. An entry without a line gets attributes 0x20 (archive) for a file
// and 0x10 for a folder, and the default time as all three times. The
// host's own file times are never read: git and copies do not keep them, so
// a machine would depend on when it was checked out. A line that names
// nothing in the folder, or names an entry twice, is an error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/file_system.h"
#include "platform/types.h"

namespace platform::sim {

// One file or folder of a drive folder, as the machine is to hold it.
struct DriveEntry {
  std::string path;      // ANSI, relative to the drive's root, levels joined by "\"
  std::string hostPath;  // UTF-8, relative to the drive folder, levels joined by "/"
  bool directory = false;
  Dword attributes = 0;
  FileTime creation, lastAccess, lastWrite;
};

// Returns every file and folder under folder (parents before their content,
// siblings in byte order of their host names) with the manifest applied;
// manifestBytes is null when there is no manifest. defaultTime stands for
// the times that neither a line nor "-" gives (see above). A folder that does
// not exist is an empty drive. Errors are set in *error (when given) as
// "<label>/<host path>: ..." or "<manifestLabel>: line N: ...".
std::optional<std::vector<DriveEntry>> ReadDriveFolder(const std::filesystem::path& folder, std::string_view label,
                                                       const std::string* manifestBytes,
                                                       std::string_view manifestLabel, FileTime defaultTime,
                                                       std::string* error = nullptr);

// Writes the files and folders of drive letter into folder (which must exist
// and be empty) and every entry's attributes and times into the manifest
// file. Host last-write times are set too, for people who look at the
// folder; loading never reads them. Entries are written where they really are
// (the native view of a 64-bit machine). Returns false with *error set (when
// given) for a name that cannot be a host name read back the same, or a
// failed host operation.
bool WriteDriveFolder(const FileSystem& files, char letter, const std::filesystem::path& folder,
                      const std::filesystem::path& manifest, std::string* error = nullptr);

}  // namespace platform::sim
