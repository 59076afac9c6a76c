// The running program's module in the simulated machine: the bytes of a real
// PE image (normally the built VariridaUpdate.exe), so that the simulation
// and the real executable carry the same compiled resources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_image.h"
#include "platform/types.h"

namespace platform::sim {

class ProgramModule {
 public:
  // Takes image as the program's module. Returns false with a one-line
  // reason in *error when it is not a sound PE image; the module is then empty.
  bool Load(std::vector<std::uint8_t> image, std::string* error);
  // Reads the image from a host file and loads it.
  bool LoadFile(const std::string& hostPath, std::string* error);
  // true when an image is loaded.
  bool IsLoaded() const { return image_.has_value(); }
  // Returns the parsed image; only valid when IsLoaded().
  const formats::pe::PeImage& Image() const { return *image_; }
  // The handle value that stands for this module.
  ModuleHandle Handle() const { return reinterpret_cast<ModuleHandle>(std::uintptr_t{0x400000}); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<formats::pe::PeImage> image_;
};

}  // namespace platform::sim
