// The updater dialog on the simulated machine: what the user sees once the
// dialog is up, and that Close ends the program.
#include <gtest/gtest.h>

#include "app/updater_app.h"
#include "platform/sim/machine.h"
#include "tests/support/sim_fixture.h"

namespace {

using testsupport::SimMachineTest;

class UpdaterDialogTest : public SimMachineTest {};

TEST_F(UpdaterDialogTest, ShowsTitleHistoryAndEmptyProgress) {
  bool looked = false;
  platform::sim::UserAction look;
  look.look = [&](platform::WindowHandle dialog) {
    looked = true;
    const auto* w = machine.windows.Get(dialog);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->templateId, 102);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->text, "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e");
    EXPECT_NE(w->bigIcon, nullptr);
    EXPECT_EQ(w->bigIcon, w->smallIcon);
    const auto history = testsupport::ReadHostFile(testsupport::PackageDir() + "/MSG.TXT");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(machine.windows.Child(dialog, 1004)->text, std::string(history.begin(), history.end()));
    EXPECT_EQ(machine.windows.Child(dialog, 1005)->text, "");
    const auto* bar = machine.windows.Child(dialog, 1003);
    EXPECT_EQ(bar->rangeLow, 0);
    EXPECT_EQ(bar->rangeHigh, 100);
    EXPECT_EQ(bar->position, 0);
    EXPECT_TRUE(machine.windows.Child(dialog, 1000)->enabled);
    EXPECT_TRUE(machine.windows.Child(dialog, 2)->enabled);
  };
  machine.windows.userActions.push_back(look);
  platform::sim::UserAction close;
  close.message = platform::wm::kCommand;
  close.wParam = platform::kIdCancel;
  machine.windows.userActions.push_back(close);

  EXPECT_FALSE(app::theApp.StartUp());
  EXPECT_TRUE(looked);
  EXPECT_TRUE(machine.windows.All().empty()) << "every window is gone when the program ends";
  EXPECT_TRUE(machine.windows.messageBoxes.empty());
}

TEST_F(UpdaterDialogTest, ClosingTheWindowEndsTheProgram) {
  platform::sim::UserAction close;
  close.message = platform::wm::kClose;
  machine.windows.userActions.push_back(close);
  EXPECT_FALSE(app::theApp.StartUp());
  EXPECT_TRUE(machine.windows.All().empty());
  bool ended = false;
  for (const auto& e : machine.transcript)
    if (e.kind == "window" && e.Get("detail") == "modal dialog ended with 2") ended = true;
  EXPECT_TRUE(ended);
}

}  // namespace
