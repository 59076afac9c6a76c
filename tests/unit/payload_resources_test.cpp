// Payload naming, and how extraction treats resources that are empty or
// missing, on a simulated program whose image is built for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/payload_resources.h"
#include "formats/pe_writer.h"
#include "platform/resources.h"
#include "tests/support/sim_fixture.h"

namespace {

struct NameCase {
  int group;
  int file;
  const char* name;
};

// Each number is written with at least two digits and the two are joined before ".bin". For
// example, 1 and 123 give "01" + "123", and 100 and 5 give "100" + "05".
TEST(PayloadResourceName, TwoDigitsAtLeastForEachNumber) {
  const NameCase cases[] = {
      {0, 0, "0000.bin"},   {6, 3, "0603.bin"},    {6, 9, "0609.bin"},  {9, 0, "0900.bin"},
      {12, 3, "1203.bin"},  {1, 123, "01123.bin"}, {100, 5, "10005.bin"}, {99, 99, "9999.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(package::PayloadResourceName(c.group, c.file), c.name) << c.group << "/" << c.file;
}

using formats::pe::ResourceKey;

class EmptyResources : public testsupport::SimMachineTest {
 protected:
  // Builds a PE image with two resources of type FILES, both in language 0x0411. EMPTY.BIN has no
  // bytes and ONE.BIN has one. The image is then loaded as the simulated program.
  void SetUp() override {
    formats::pe::ImageSpec spec;
    const ResourceKey files = ResourceKey::FromName(u"FILES");
    spec.resources.push_back({files, ResourceKey::FromName(u"EMPTY.BIN"), 0x0411, {}, 0});
    spec.resources.push_back({files, ResourceKey::FromName(u"ONE.BIN"), 0x0411, {'x'}, 0});
    std::string error;
    auto image = formats::pe::BuildPeImage(spec, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(machine.program.Load(*image, &error)) << error;
  }
};

TEST_F(EmptyResources, AResourceOfSizeZeroIsTreatedAsMissing) {
  // A null module name gives the simulated program's own module.
  const auto self = platform::GetModuleHandleA(nullptr);
  ASSERT_NE(platform::FindResourceA(self, "empty.bin", "FILES"), nullptr) << "it exists";
  std::string text = "unchanged";
  EXPECT_FALSE(package::LoadResourceText(text, self, "empty.bin", "FILES"));
  // On failure the text keeps its old content.
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(package::ExtractResourceToFile("C:\\out.bin", self, "empty.bin", "FILES"));
  // No output file is created for the empty resource.
  EXPECT_EQ(machine.files.Find("C:\\out.bin"), nullptr) << "no file is made for it";

  EXPECT_TRUE(package::LoadResourceText(text, self, "one.bin", "FILES"));
  EXPECT_EQ(text, "x");
  // Both the name and the type are matched whatever their letter case.
  EXPECT_TRUE(package::ExtractResourceToFile("C:\\out.bin", self, "One.Bin", "files"));
  EXPECT_EQ(*machine.files.Find("C:\\out.bin")->data, std::vector<std::uint8_t>{'x'});
}

}  // namespace
