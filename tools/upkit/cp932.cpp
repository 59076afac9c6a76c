/*
 * Returns the text after a path's last backslash by handing the path to package::FileNameOfPath.
 */
#include "tools/upkit/cp932.h"

#include "package/path_text.h"

namespace upkit {

std::string Cp932FileName(std::string_view path) { return std::string(package::FileNameOfPath(path)); }

}  // namespace upkit
