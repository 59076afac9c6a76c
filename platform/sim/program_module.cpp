/*
 * Loads a PE image from memory or a host file into the simulated program module, keeping the bytes
 * alongside the parsed image.
 */
#include "platform/sim/program_module.h"

#include <fstream>
#include <iterator>

namespace platform::sim {

bool ProgramModule::Load(std::vector<std::uint8_t> image, std::string* error) {
  // The old image is dropped before bytes_ is replaced, and a failed parse clears the bytes,
  // leaving the module empty.
  image_.reset();
  bytes_ = std::move(image);
  formats::pe::PeError why = formats::pe::PeError::kNone;
  image_ = formats::pe::PeImage::Parse(bytes_, &why);
  if (!image_) {
    if (error) *error = formats::pe::PeErrorText(why);
    bytes_.clear();
    return false;
  }
  return true;
}

bool ProgramModule::LoadFile(const std::string& hostPath, std::string* error) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + hostPath;
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return Load(std::move(bytes), error);
}

}  // namespace platform::sim
