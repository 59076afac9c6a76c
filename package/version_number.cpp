#include "package/version_number.h"

#include <cstdlib>
#include <string>

namespace package {

double ParseVersionNumber(const char* text) {
  if (!text || !*text) return 0.0;
  std::string number = "0";
  bool point = false;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      number.push_back(c);
    } else if ((c == ',' || c == '.') && !point) {
      number.push_back('.');
      point = true;
    }
  }
  // A text of a few hundred digits is still a finite double (or infinity),
  // never an error: strtod saturates.
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace package
