// A drive of a simulated machine kept as a host folder ("drive_c/") plus a
// manifest beside it ("drive_c.attributes") with what the host file system
// cannot hold: Windows attributes and the three FILETIMEs.
//
// Names: host names are UTF-8 and become code page 932 names in the machine.
// A name that has no exact code page 932 form, that Windows cannot use
// (control characters, \ / : * ? " < > |, a final dot or space), or that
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
// An entry without a line gets the defaults: attributes 0x20 (archive) for a
// file and 0x10 for a folder; all three times the host's last-write time.
// A line that names nothing in the folder, or names an entry twice, is an
// error.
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
// manifestBytes is null when there is no manifest. A folder that does not
// exist is an empty drive. Errors are set in *error
// (when given) as "<label>/<host path>: ..." or "<manifestLabel>: line N: ...".
std::optional<std::vector<DriveEntry>> ReadDriveFolder(const std::filesystem::path& folder, std::string_view label,
                                                       const std::string* manifestBytes,
                                                       std::string_view manifestLabel, std::string* error = nullptr);

// Writes the files and folders of drive letter into folder (which must exist
// and be empty) and every entry's attributes and times into the manifest
// file; host last-write times are set too, so the folder still means nearly
// the same without its manifest. Entries are written where they really are
// (the native view of a 64-bit machine). Returns false with *error set (when
// given) for a name that cannot be a host name read back the same, or a
// failed host operation.
bool WriteDriveFolder(const FileSystem& files, char letter, const std::filesystem::path& folder,
                      const std::filesystem::path& manifest, std::string* error = nullptr);

// Returns why name cannot be one level of a Windows path, or "" when it can.
std::string WindowsNameProblem(std::string_view ansiName);

}  // namespace platform::sim
