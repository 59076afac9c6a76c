// Writing the generated sample files on the host.
#pragma once

#include <filesystem>
#include <string>

namespace samplegen {

// Writes bytes to path through a temporary neighbour that is renamed into
// place, so a reader never sees half a file; false with *why.
bool WriteHostFile(const std::filesystem::path& path, const std::string& bytes, std::string* why);

}  // namespace samplegen
