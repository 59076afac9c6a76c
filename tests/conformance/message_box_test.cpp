// Message boxes answered for the test, on both backends: each box returns the
// button pressed, and one beyond the script is cancelled rather than left
// waiting for a user.
#include <string>

#include "platform/ui.h"
#include "tests/conformance/support.h"

namespace {

using namespace platform;

class MessageBoxTest : public conformance::PlatformTest {};

TEST_F(MessageBoxTest, BoxesTakeTheScriptedButtonsInOrder) {
  conformance::MessageBoxAnswers answers({kIdNo, kIdYes, kIdRetry});
  EXPECT_EQ(MessageBoxA(nullptr, "first", "Caption one", mb::kYesNo | mb::kIconQuestion), kIdNo);
  EXPECT_EQ(MessageBoxA(nullptr, "second", "Caption two", mb::kYesNo), kIdYes);
  EXPECT_EQ(MessageBoxA(nullptr, "third", "", mb::kRetryCancel | mb::kIconInformation), kIdRetry);
  EXPECT_EQ(MessageBoxA(nullptr, "beyond the script", "x", mb::kOkCancel), kIdCancel);
  const auto boxes = answers.Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "first");
  EXPECT_EQ(boxes[0].caption, "Caption one");
  EXPECT_EQ(boxes[1].caption, "Caption two");
  EXPECT_EQ(boxes[2].text, "third");
  EXPECT_EQ(boxes[3].answer, kIdCancel);
}

}  // namespace
