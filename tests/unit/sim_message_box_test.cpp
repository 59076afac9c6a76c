// Message boxes on the simulated machine: answered from a script by string
// number, then from the ordered script, else with the box's default button,
// and recorded with what they showed.
#include <gtest/gtest.h>

#include <string>

#include "platform/resources.h"
#include "platform/sim/machine.h"
#include "platform/ui.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace platform;
using testsupport::SimMachineTest;

// Fixture over SimMachineTest, whose machine answers the MessageBoxA calls below. The helpers read
// the program's string table and the newest message event in the machine's transcript.
class SimMessageBoxTest : public SimMachineTest {
 protected:
  // Loads string id of the running module into a zeroed 512-byte buffer. A zero length fails the
  // test with the id shown, and the returned text then reads as empty.
  std::string String(unsigned id) {
    char buffer[512] = {};
    EXPECT_GT(LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer), 0) << id;
    return buffer;
  }
  const sim::Event& LastMessage() {
    // Walks the transcript from newest to oldest, so each call sees the box that came up last.
    for (auto it = machine.transcript.rbegin(); it != machine.transcript.rend(); ++it)
      if (it->kind == sim::event::kMessage) return *it;
    // With no message event, the failure is recorded and a static empty event is returned, so the
    // caller's Get and Field calls still have an object to read.
    static const sim::Event none;
    ADD_FAILURE() << "no message box";
    return none;
  }
};

TEST_F(SimMessageBoxTest, AnsweredByStringNumberInTheOrderTheBoxComesUp) {
  const std::string busy = String(106);
  // The two answers are used in order, one for each box that shows string 106.
  machine.windows.answersById[106] = {kIdRetry, kIdCancel};
  const unsigned style = mb::kRetryCancel | mb::kIconInformation;
  EXPECT_EQ(MessageBoxA(nullptr, busy.c_str(), "c", style), kIdRetry);
  EXPECT_EQ(LastMessage().Get("id"), "106");
  // A box answered by a script has no default field; only a box that fell back to its default
  // button carries default set to 1.
  EXPECT_EQ(LastMessage().Field("default"), nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, busy.c_str(), "c", style), kIdCancel);
  // The script for 106 has run out: the default button (Retry, the first).
  EXPECT_EQ(MessageBoxA(nullptr, busy.c_str(), "c", style), kIdRetry);
  EXPECT_EQ(LastMessage().Get("default"), "1");
  EXPECT_EQ(LastMessage().Get("text"), busy);
  EXPECT_EQ(LastMessage().Get("style"), std::to_string(style));
  // A null owner handle is recorded as 0.
  EXPECT_EQ(LastMessage().Get("owner"), "0");
  // Every box is recorded, scripted or not, in the order it came up.
  ASSERT_EQ(machine.windows.messageBoxes.size(), 3u);
  EXPECT_EQ(machine.windows.messageBoxes[0].stringId, 106u);
  EXPECT_FALSE(machine.windows.messageBoxes[1].byDefault);
  EXPECT_TRUE(machine.windows.messageBoxes[2].byDefault);
}

TEST_F(SimMessageBoxTest, AnswersByNumberComeBeforeTheOrderedScript) {
  const std::string restart = String(107);
  machine.windows.answersById[107] = {kIdYes};
  machine.windows.messageBoxAnswers = {kIdOk};
  // Text that matches none of the program's strings gets no id field, so only the ordered script
  // can answer it.
  EXPECT_EQ(MessageBoxA(nullptr, "not one of the program's strings", "c", mb::kOk), kIdOk);
  EXPECT_EQ(LastMessage().Field("id"), nullptr);
  EXPECT_EQ(LastMessage().Field("default"), nullptr) << "the ordered script answered";
  EXPECT_EQ(MessageBoxA(reinterpret_cast<WindowHandle>(0x10010), restart.c_str(), "c",
                        mb::kYesNo | mb::kIconQuestion),
            kIdYes);
  EXPECT_EQ(LastMessage().Get("id"), "107");
  // The non-null owner handle is recorded as 1.
  EXPECT_EQ(LastMessage().Get("owner"), "1");
}

TEST_F(SimMessageBoxTest, UnscriptedBoxTakesItsDefaultButton) {
  // 0x100 makes the second button the default and 0x200 the third. With only Retry and Cancel,
  // 0x200 names no button, so the first one is taken.
  const struct {
    unsigned style;
    int expected;
  } cases[] = {
      {mb::kOk, kIdOk},
      {mb::kOkCancel, kIdOk},
      {mb::kYesNo, kIdYes},
      {mb::kYesNo | 0x100 /* MB_DEFBUTTON2 */, kIdNo},
      {mb::kRetryCancel | mb::kIconInformation, kIdRetry},
      {mb::kRetryCancel | 0x200 /* MB_DEFBUTTON3: no such button */, kIdRetry},
      {0x3 /* MB_YESNOCANCEL */ | 0x200, kIdCancel},
      {0x2 /* MB_ABORTRETRYIGNORE */ | 0x100, kIdRetry},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBoxA(nullptr, ("box " + std::to_string(c.style)).c_str(), nullptr, c.style),
              c.expected)
        << c.style;
    // No case here is scripted, so every box is marked as answered by default.
    EXPECT_EQ(LastMessage().Get("default"), "1");
    EXPECT_EQ(LastMessage().Get("caption"), "Error") << "a box without caption says Error";
  }
}

TEST_F(SimMessageBoxTest, BoxRepeatedWithoutEndIsDeclinedAfterTheLimit) {
  // After three default answers to the same box, the next one is declined instead.
  machine.windows.defaultAnswerLimit = 3;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(MessageBoxA(nullptr, "busy", "c", mb::kRetryCancel), kIdRetry);
  // The fourth busy box in a row passes the limit of three and gets Cancel rather than its default
  // Retry.
  EXPECT_EQ(MessageBoxA(nullptr, "busy", "c", mb::kRetryCancel), kIdCancel);
  // Another box starts its own count.
  EXPECT_EQ(MessageBoxA(nullptr, "other", "c", mb::kYesNo), kIdYes);
  // With a different box in between, busy counts from one again and gets its default Retry.
  EXPECT_EQ(MessageBoxA(nullptr, "busy", "c", mb::kRetryCancel), kIdRetry);
}

}  // namespace
