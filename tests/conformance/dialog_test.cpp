// Dialogs made from the program's templates: controls found by id with the
// texts of the template, in the ANSI code page; modal result; modeless
// creation and destruction.
#include <string>

#include "platform/resources.h"
#include "platform/ui.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using namespace platform;

// Filled by the dialog procedure during initialisation and checked after the modal call returns;
// the two positions start at -1, so a message never sent shows up as -1 rather than as a plausible
// 0.
struct Seen {
  bool initialised = false;
  std::string title, start, close, history, status;
  bool hasProgress = false;
  LResult previousPos = -1;
  LResult posAfterSet = -1;
};

// Reads through a zeroed 512-byte buffer, so a failed read gives an empty string, and longer text
// comes back cut to the buffer.
std::string TextOf(WindowHandle w) {
  char buffer[512] = {};
  GetWindowTextA(w, buffer, sizeof buffer);
  return buffer;
}

// Handles only the init message: it takes the Seen record from the lParam given to
// DialogBoxParamA, reads every control there, then ends the dialog with 42, so the modal call
// returns with no user input.
std::intptr_t LookAndEnd(WindowHandle dialog, unsigned message, WParam, LParam lParam) {
  if (message != wm::kInitDialog) return 0;
  auto* seen = reinterpret_cast<Seen*>(lParam);
  seen->initialised = true;
  seen->title = TextOf(dialog);
  seen->start = TextOf(GetDlgItem(dialog, 1000));
  seen->close = TextOf(GetDlgItem(dialog, kIdCancel));
  seen->history = TextOf(GetDlgItem(dialog, 1004));
  seen->status = TextOf(GetDlgItem(dialog, 1005));
  WindowHandle bar = GetDlgItem(dialog, 1003);
  seen->hasProgress = bar != nullptr;
  if (bar) {
    // The range 0 to 100 is packed with its maximum in the high 16 bits; setting 42 returns the
    // old position, 0 on a new bar, and the get that follows reads 42 back.
    SendMessageA(bar, pbm::kSetRange, 0, LParam{100} << 16);
    seen->previousPos = SendMessageA(bar, pbm::kSetPos, 42, 0);
    seen->posAfterSet = SendMessageA(bar, pbm::kGetPos, 0, 0);
  }
  EndDialog(dialog, 42);
  return 1;
}

class DialogTest : public PlatformTest {};

TEST_F(DialogTest, UpdaterTemplateCarriesItsControls) {
  InitCommonControls();
  Seen seen;
  const std::intptr_t result =
      DialogBoxParamA(GetModuleHandleA(nullptr), MakeIntResource(102), nullptr, &LookAndEnd,
                      reinterpret_cast<LParam>(&seen));
  EXPECT_EQ(result, 42);
  ASSERT_TRUE(seen.initialised);
  EXPECT_EQ(seen.title, "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e");
  EXPECT_EQ(seen.start, "\x8a\x4a\x8e\x6e(&O)");
  EXPECT_EQ(seen.close, "\x95\xc2\x82\xb6\x82\xe9(&C)");
  EXPECT_EQ(seen.history, "");
  EXPECT_EQ(seen.status, "");
  EXPECT_TRUE(seen.hasProgress);
  EXPECT_EQ(seen.previousPos, 0);
  EXPECT_EQ(seen.posAfterSet, 42);
}

std::intptr_t InitOnly(WindowHandle, unsigned message, WParam, LParam) {
  return message == wm::kInitDialog ? 1 : 0;
}

TEST_F(DialogTest, NoticeIsModelessAndGoesAway) {
  WindowHandle notice = CreateDialogParamA(GetModuleHandleA(nullptr), MakeIntResource(375),
                                           nullptr, &InitOnly, 0);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(IsWindow(notice));
  WindowHandle text = GetDlgItem(notice, 1012);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(SetWindowTextA(text, "wait"));
  EXPECT_EQ(TextOf(text), "wait");
  EXPECT_TRUE(DestroyWindow(notice));
  EXPECT_FALSE(IsWindow(notice));
}

TEST_F(DialogTest, MissingTemplateFails) {
  // With no such template the call gives -1, which differs from the 42 this procedure ends with;
  // the null lParam is never read because no dialog is made.
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MakeIntResource(9999), nullptr,
                            &LookAndEnd, 0),
            -1);
}

}  // namespace
