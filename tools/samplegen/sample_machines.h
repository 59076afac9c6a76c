// The sample installed machines (samples/machines/<name>/): machine folders
// whose settings, registry and drive_c.attributes are written by hand and kept
// in git, and whose drive_c/ is made here from drive_c.attributes, which
// names every file and folder of the drive with its attributes and times.
//
// What a file holds follows from its name and the suite release installed on
// the machine: the product's key file is a PE image whose version resource
// names that release and whose size is the key-file size the update list
// gives for it; other .exe, .dll and .sys files are PE images with a version
// resource (the release, or a component's own version); .txt, .ini, .htm and
// .css are text, .bmp a bitmap, .pdf a document, anything else data records.
// The same name and release give the same bytes on every machine and host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace samplegen {

// One sample machine: its folder under samples/machines and the suite release
// installed on it.
struct SampleMachine {
  const char* folder;
  std::uint16_t release[4];  // all zero: the suite is not installed
  // The key file's size; 0 for the size the update list gives for the
  // release (a release the list does not know must name its size here).
  std::uint32_t keyFileSize;
};

// Returns the sample machines, in the order samples/machines/README.md
// describes them.
std::span<const SampleMachine> SampleMachines();

// Makes drive_c/ of every sample machine under machinesDir from its
// drive_c.attributes and the update list at updateList (for the key file's
// name and sizes): folders are made, files written only when their bytes
// change, anything the manifest does not name removed, and every host
// last-write time set to the manifest's write time. A machine whose inputs,
// outputs and generator are unchanged since the last run (a stamp file
// ".samplegen-stamp" in its folder records them) is left alone. Returns 0,
// or 1 with a message naming the file on stderr (2 when a folder is missing).
int WriteSampleMachines(const std::filesystem::path& machinesDir, const std::filesystem::path& updateList);

}  // namespace samplegen
