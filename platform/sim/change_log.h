// The changes a program makes to the simulated machine's registry and files,
// written to the machine's transcript as `registry` and `file` events. Only
// changes are recorded (no reads, no writes of file content): a key made or
// deleted, a value set or deleted, a file or folder made, deleted or moved,
// and a file's attributes or times changed.
//
//   registry  key (root name and the path where the key really is, spelled
//             as the registry keeps it), and
//             created="1" | deleted="1" for a key; value, type (REG_SZ, ...),
//             data for a value set, value and deleted="1" for a value deleted.
//             data is the text of a string value up to its first zero, the
//             decimal number of a four-byte REG_DWORD or eight-byte
//             REG_QWORD, and otherwise the bytes in hex ("01,02,ff").
//   file      path, and one of: created="1" (folder="1" for a folder),
//             deleted="1" (folder="1"), movedTo (the new path), attributes
//             (the new attributes in hex), or the times set (creation,
//             access, write, each as an ISO 8601 UTC time).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/registry.h"
#include "platform/sim/transcript.h"
#include "platform/types.h"

namespace platform::sim {

class Machine;

// Returns the name of a registry value type ("REG_SZ"), or its number.
std::string RegistryTypeName(Dword type);
// Returns a registry value's data as the transcript shows it (see above).
std::string RegistryDataText(Dword type, std::string_view data);

// Records that a program made the key at path.
void RecordKeyCreated(Machine& machine, RootKey root, std::string_view path);
// Records that a program deleted the key at path.
void RecordKeyDeleted(Machine& machine, RootKey root, std::string_view path);
// Records that a program set a value of the key at path.
void RecordValueSet(Machine& machine, RootKey root, std::string_view path, std::string_view name,
                    Dword type, std::string_view data);
// Records that a program deleted a value of the key at path.
void RecordValueDeleted(Machine& machine, RootKey root, std::string_view path, std::string_view name);

// Records a change a program made to the file or folder at path: the fields
// after path say what happened (see above).
void RecordFileChange(Machine& machine, std::string_view path, std::vector<EventField> what);

}  // namespace platform::sim
