/*
 * Writes bytes to a hidden sibling named after the target, renames it over the target, and removes
 * the sibling whenever a step fails, leaving *why set.
 */
#include "tools/samplegen/host_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace samplegen {

namespace fs = std::filesystem;

bool WriteHostFile(const fs::path& path, const std::string& bytes, std::string* why) {
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".samplegen-partial");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      *why = std::string("cannot write: ") + std::strerror(errno);
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    *why = "cannot rename into place: " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace samplegen
