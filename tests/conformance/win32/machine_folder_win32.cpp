// The machine of a machine folder under Wine: the prefix the tests run in was
// made from the folder, so the real system already is that machine.
#include "tests/conformance/machine_folder_support.h"

namespace conformance {

struct MachineFolderScope::State {};

MachineFolderScope::MachineFolderScope(const std::string&) {}

MachineFolderScope::~MachineFolderScope() = default;

}  // namespace conformance
