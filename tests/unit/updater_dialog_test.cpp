// The updater dialog on the simulated machine: what the user sees once the
// dialog is up, the progress display and its one-message pump, the buttons,
// the notice, painting, and that Close ends the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/updater_app.h"
#include "app/updater_dialog.h"
#include "platform/sim/machine.h"
#include "platform/ui.h"
#include "tests/support/sim_fixture.h"

namespace {

using platform::WindowHandle;
using platform::sim::Event;
using platform::sim::SimWindow;
using platform::sim::UserAction;
using testsupport::SimMachineTest;

// The expected title, compared byte for byte with the dialog's text. The tail is multibyte text
// kept as raw escapes.
const char kTitle[] = "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e";

// Each test runs against the fixture's simulated machine. Its window list, message queue and
// transcript are what the assertions read.
class UpdaterDialogTest : public SimMachineTest {
 protected:
  // Runs an updater dialog whose scripted user first calls look (while the
  // modal loop waits) and then closes it.
  void WithDialog(const std::function<void(app::UpdaterDialog&, WindowHandle)>& look) {
    // The dialog lives on this frame for the whole modal run, so the look callback can use it by
    // reference.
    app::UpdaterDialog dialog;
    UserAction action;
    bool looked = false;
    // The callback runs inside DoModal's loop. Setting looked lets the test fail if the scripted
    // action was never taken.
    action.look = [&](WindowHandle window) {
      looked = true;
      look(dialog, window);
    };
    machine.windows.userActions.push_back(action);
    dialog.DoModal();
    EXPECT_TRUE(looked);
  }
  // This finds a child control of the dialog by its control id.
  SimWindow& Control(WindowHandle dialog, int id) {
    SimWindow* w = machine.windows.Child(dialog, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return *w;
  }
  // Queues a message as if the user or the system had caused it.
  void Inject(WindowHandle window, unsigned message, platform::WParam wParam = 0) {
    // Messages go to the back of the queue, so injected messages are taken in the order they were
    // injected. lParam keeps its default.
    platform::Msg msg;
    msg.window = window;
    msg.message = message;
    msg.wParam = wParam;
    machine.windows.queue.push_back(msg);
  }
  // The `dialog` events of the transcript from index from on.
  std::vector<Event> DialogEvents(std::size_t from = 0) const {
    // Only dialog events are kept. Passing a captured transcript size skips what was recorded
    // before it.
    std::vector<Event> out;
    for (std::size_t i = from; i < machine.transcript.size(); ++i)
      if (machine.transcript[i].kind == platform::sim::event::kDialog) out.push_back(machine.transcript[i]);
    return out;
  }
};

// This runs the whole program through theApp.StartUp, which returns false after the dialog closes.
// The scripted actions are used in order: first a look, then a Cancel command.
TEST_F(UpdaterDialogTest, ShowsTitleHistoryAndEmptyProgress) {
  bool looked = false;
  UserAction look;
  look.look = [&](WindowHandle dialog) {
    looked = true;
    const auto* w = machine.windows.Get(dialog);
    ASSERT_NE(w, nullptr);
    // 102 is the template id that the transcript events report as "dialog=102".
    EXPECT_EQ(w->templateId, 102);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->text, kTitle);
    EXPECT_NE(w->bigIcon, nullptr);
    EXPECT_EQ(w->bigIcon, w->smallIcon);
    const auto history = testsupport::ReadHostFile(testsupport::PackageDir() + "/MSG.TXT");
    ASSERT_FALSE(history.empty());
    // Control 1004 must hold exactly the bytes of MSG.TXT from the package folder.
    EXPECT_EQ(Control(dialog, 1004).text, std::string(history.begin(), history.end()));
    EXPECT_EQ(Control(dialog, 1005).text, "");
    // The bar's range is 0 to 100, so its position is a percentage.
    const auto& bar = Control(dialog, 1003);
    EXPECT_EQ(bar.rangeLow, 0);
    EXPECT_EQ(bar.rangeHigh, 100);
    EXPECT_EQ(bar.position, 0);
    // Control 1000 and control 2 are the pair that EnableRunButtons switches.
    EXPECT_TRUE(Control(dialog, 1000).enabled);
    EXPECT_TRUE(Control(dialog, 2).enabled);
  };
  machine.windows.userActions.push_back(look);
  UserAction close;
  close.message = platform::wm::kCommand;
  close.wParam = platform::kIdCancel;
  machine.windows.userActions.push_back(close);

  EXPECT_FALSE(app::theApp.StartUp());
  EXPECT_TRUE(looked);
  // After StartUp returns, no simulated window is left and no message box was shown.
  EXPECT_TRUE(machine.windows.All().empty()) << "every window is gone when the program ends";
  EXPECT_TRUE(machine.windows.messageBoxes.empty());
}

// A WM_CLOSE message alone is enough to end the dialog and the program.
TEST_F(UpdaterDialogTest, ClosingTheWindowEndsTheProgram) {
  UserAction close;
  close.message = platform::wm::kClose;
  machine.windows.userActions.push_back(close);
  EXPECT_FALSE(app::theApp.StartUp());
  EXPECT_TRUE(machine.windows.All().empty());
  const auto events = DialogEvents();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().Text(), std::string("dialog=102 action=opened title=") + kTitle);
  // The end event with its result comes before the closed event.
  EXPECT_EQ(events[events.size() - 2].Text(), "dialog=102 action=ended result=2");
  EXPECT_EQ(events.back().Text(), "dialog=102 action=closed");
}

// The dialog stores its own address in the window's user data, so its handle leads back to the
// object.
TEST_F(UpdaterDialogTest, TheWindowLeadsToItsObject) {
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    EXPECT_EQ(dialog.window(), window);
    EXPECT_EQ(platform::GetWindowLongPtrA(window, platform::gwlp::kUserData),
              reinterpret_cast<platform::LParam>(&dialog));
  });
}

// The percentage is position*100/total in integer arithmetic: 3 of 7 gives 300/7 = 42, 48 of 49
// gives 4800/49 = 97, and -1 of 3 gives -33. When total is 0 or negative (5 of -4), the position
// is returned unchanged.
TEST_F(UpdaterDialogTest, PercentRule) {
  struct Case {
    int position, total, percent;
  } cases[] = {
      {0, 7, 0},     {3, 7, 42},  {7, 7, 100}, {1, 3, 33},   {2, 3, 66},
      {0, 0, 0},     {5, 0, 5},   {100, 0, 100}, {49, 49, 100}, {48, 49, 97},
      {1, 1, 100},   {-1, 3, -33}, {5, -4, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::ProgressPercent(c.position, c.total), c.percent)
        << c.position << " of " << c.total;
}

TEST_F(UpdaterDialogTest, ProgressReportsMoveTheBarAndSetTheStatusLine) {
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    app::ProgressContext context{&dialog, 7};
    // A nonzero return tells the engine to go on. Position 3 of total 7 puts the bar at 42.
    EXPECT_NE(app::DialogProgressCallback(&context, 3, 0, "\x8f\x88\x97\x9d\x92\x86       C:\\a.dll"), 0);
    EXPECT_EQ(Control(window, 1003).position, 42);
    EXPECT_EQ(Control(window, 1005).text, "\x8f\x88\x97\x9d\x92\x86       C:\\a.dll");
    // A report without text moves the bar and leaves the line as it was.
    EXPECT_NE(app::DialogProgressCallback(&context, 7, 0, nullptr), 0);
    EXPECT_EQ(Control(window, 1003).position, 100);
    EXPECT_EQ(Control(window, 1005).text, "\x8f\x88\x97\x9d\x92\x86       C:\\a.dll");
    // Total 0: the position itself is the percentage.
    context.total = 0;
    // With total 0, position 12 goes straight to the bar.
    app::DialogProgressCallback(&context, 12, 0, nullptr);
    EXPECT_EQ(Control(window, 1003).position, 12);

    // Without a context or a dialog the engine is told to stop.
    EXPECT_EQ(app::DialogProgressCallback(nullptr, 1, 0, "x"), 0);
    // A context with a null dialog stops the engine and leaves the status line untouched.
    app::ProgressContext orphan{nullptr, 5};
    EXPECT_EQ(app::DialogProgressCallback(&orphan, 1, 0, "x"), 0);
    EXPECT_EQ(Control(window, 1005).text, "\x8f\x88\x97\x9d\x92\x86       C:\\a.dll");
  });
  // The transcript shows the bar in percent and the status line's texts.
  std::vector<std::string> changes;
  // The status text is recorded before the bar's 42, so a report sets its text first. Reports
  // without text record no status event.
  for (const auto& e : DialogEvents())
    if (e.Get("control") == "1003" || e.Get("control") == "1005") changes.push_back(e.Text());
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "dialog=102 control=1005 text=\x8f\x88\x97\x9d\x92\x86       C:\\a.dll",
                         "dialog=102 control=1003 percent=42",
                         "dialog=102 control=1003 percent=100",
                         "dialog=102 control=1003 percent=12",
                     }));
}

TEST_F(UpdaterDialogTest, EachReportTakesExactlyOneMessage) {
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    // Five messages are queued. Each report takes exactly one from the front: 5 becomes 4, and two
    // more reports leave 2, with the fourth injected message at the front.
    for (unsigned i = 0; i < 5; ++i) Inject(window, platform::wm::kUser + 200 + i);
    dialog.SetProgressAndPump(1, 10);
    EXPECT_EQ(machine.windows.queue.size(), 4u);
    dialog.SetProgressAndPump(2, 10);
    dialog.SetProgressAndPump(3, 10);
    EXPECT_EQ(machine.windows.queue.size(), 2u);
    EXPECT_EQ(machine.windows.queue.front().message, platform::wm::kUser + 203u) << "in order";
    machine.windows.queue.clear();
    // With nothing waiting a report takes nothing, and says go on.
    EXPECT_NE(dialog.SetProgressAndPump(4, 10), 0);
  });
}

TEST_F(UpdaterDialogTest, OtherWindowsInputIsDroppedAndTheirPaintingDone) {
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    // Template 375 identifies the notice window opened by OpenPleaseWait.
    dialog.OpenPleaseWait();
    ASSERT_TRUE(dialog.IsPleaseWaitOpen());
    WindowHandle notice = nullptr;
    for (const SimWindow* w : machine.windows.All())
      if (w->templateId == 375) notice = reinterpret_cast<WindowHandle>(w->handle);
    ASSERT_NE(notice, nullptr);
    machine.windows.queue.clear();
    // A key pressed in the notice: taken by one report and thrown away.
    Inject(notice, platform::wm::kKeyDown, platform::vk::kEscape);
    Inject(notice, platform::wm::kCommand, platform::kIdCancel);
    // Two reports take both messages addressed to the notice. The key and the Cancel are dropped,
    // so the notice and the dialog both remain.
    dialog.SetProgressAndPump(1, 2);
    dialog.SetProgressAndPump(2, 2);
    EXPECT_TRUE(machine.windows.queue.empty());
    EXPECT_TRUE(machine.windows.Get(window)) << "the dialog is untouched";
    EXPECT_TRUE(dialog.IsPleaseWaitOpen());

    // Painting of the notice is done when its WM_PAINT comes up.
    for (int i = 0; i < 20; ++i) dialog.PumpPendingMessage();  // what the bar left to paint
    SimWindow* text = machine.windows.Child(notice, 1012);
    ASSERT_NE(text, nullptr);
    // Changing the text marks the notice's text control as needing paint. One pump then paints it
    // once and clears the flag.
    platform::SetWindowTextA(reinterpret_cast<WindowHandle>(text->handle), "changed");
    const int paintsBefore = text->paints;
    dialog.PumpPendingMessage();
    EXPECT_EQ(text->paints, paintsBefore + 1);
    EXPECT_FALSE(text->needsPaint);
    dialog.ClosePleaseWait();
  });
}

TEST_F(UpdaterDialogTest, AKeyForTheDialogDuringAPassIsHandledAsTheDialogWould) {
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    machine.windows.queue.clear();
    // Return on a disabled default button does nothing.
    dialog.EnableRunButtons(false);
    Inject(reinterpret_cast<WindowHandle>(Control(window, 1000).handle), platform::wm::kKeyDown,
           platform::vk::kReturn);
    dialog.SetProgressAndPump(1, 2);
    EXPECT_TRUE(machine.windows.queue.empty());
    EXPECT_FALSE(machine.windows.Get(window)->ended);
    dialog.EnableRunButtons(true);
  });
}

// Both buttons switch together, and an event is recorded only when the state changes. The repeated
// false call adds nothing, so the transcript holds four events.
TEST_F(UpdaterDialogTest, RunButtonsSwitchTogether) {
  std::size_t from = 0;
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    from = machine.transcript.size();
    dialog.EnableRunButtons(false);
    EXPECT_FALSE(Control(window, 1000).enabled);
    EXPECT_FALSE(Control(window, 2).enabled);
    dialog.EnableRunButtons(false);  // no change, nothing recorded
    dialog.EnableRunButtons(true);
    EXPECT_TRUE(Control(window, 1000).enabled);
    EXPECT_TRUE(Control(window, 2).enabled);
  });
  std::vector<std::string> changes;
  for (const auto& e : DialogEvents(from))
    if (e.Field("enabled")) changes.push_back(e.Text());
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "dialog=102 control=1000 enabled=0",
                         "dialog=102 control=2 enabled=0",
                         "dialog=102 control=1000 enabled=1",
                         "dialog=102 control=2 enabled=1",
                     }));
}

TEST_F(UpdaterDialogTest, NoticeOpensOnceAndCloses) {
  std::size_t from = 0;
  WithDialog([&](app::UpdaterDialog& dialog, WindowHandle window) {
    from = machine.transcript.size();
    // With no notice open, closing it does nothing. The second open does not create a second
    // window.
    dialog.ClosePleaseWait();  // none open: nothing happens
    dialog.OpenPleaseWait();
    dialog.OpenPleaseWait();  // at most one
    int notices = 0;
    for (const SimWindow* w : machine.windows.All()) {
      if (w->templateId != 375) continue;
      ++notices;
      EXPECT_TRUE(w->visible);
      // The notice's parent is the dialog window.
      EXPECT_EQ(w->parent, reinterpret_cast<std::uintptr_t>(window)) << "owned by the dialog";
      const SimWindow* text = machine.windows.Child(reinterpret_cast<WindowHandle>(w->handle), 1012);
      ASSERT_NE(text, nullptr);
      // The notice text is compared as stored bytes.
      EXPECT_EQ(text->text,
                "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67\x82\xcc\x8f\x80\x94\xf5\x82\xf0"
                "\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42\x82\xb5\x82\xce\x82\xe7\x82\xad"
                "\x82\xa8\x91\xd2\x82\xbf\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42");
    }
    EXPECT_EQ(notices, 1);
    dialog.ClosePleaseWait();
    EXPECT_FALSE(dialog.IsPleaseWaitOpen());
    for (const SimWindow* w : machine.windows.All()) EXPECT_NE(w->templateId, 375);
    // The notice is left open on purpose. The expected transcript ends with a second "closed",
    // recorded when the dialog goes away.
    dialog.OpenPleaseWait();  // left open: it goes with the dialog
  });
  std::vector<std::string> notices;
  for (const auto& e : DialogEvents(from))
    if (e.Get("dialog") == "375" && e.Field("action")) notices.push_back(e.Get("action"));
  // Only events of template 375 that carry an action field are collected, giving the open and
  // close sequence.
  EXPECT_EQ(notices, (std::vector<std::string>{"opened", "closed", "opened", "closed"}));
}

// Control 1004 is painted with the white stock brush and a white text background. The status line
// uses the simulated face brush and face colour.
TEST_F(UpdaterDialogTest, HistoryIsOnWhiteAndOtherTextsOnTheFace) {
  WithDialog([&](app::UpdaterDialog&, WindowHandle window) {
    // The modal loop painted the dialog before the user could act.
    const SimWindow& history = Control(window, 1004);
    EXPECT_GE(history.paints, 1);
    EXPECT_EQ(history.backgroundBrush, platform::GetStockObject(platform::stock::kWhiteBrush));
    EXPECT_EQ(history.textBackground, platform::Rgb(255, 255, 255));
    const SimWindow& status = Control(window, 1005);
    EXPECT_EQ(status.backgroundBrush, platform::sim::kFaceBrush);
    EXPECT_EQ(status.textBackground, platform::sim::kFaceColor);
  });
}

TEST_F(UpdaterDialogTest, MouseOverTheDialogShowsTheArrow) {
  WithDialog([&](app::UpdaterDialog&, WindowHandle window) {
    const auto arrow = platform::LoadCursorA(nullptr, platform::MakeIntResource(platform::idc::kArrow));
    platform::SetCursor(platform::LoadCursorA(nullptr, platform::MakeIntResource(platform::idc::kWait)));
    // A mouse move sets the arrow cursor even after the wait cursor was set.
    platform::SendMessageA(window, platform::wm::kMouseMove, 0, 0);
    EXPECT_EQ(machine.windows.cursor, arrow);
    // A click gets the default handling only.
    platform::SetCursor(nullptr);
    // A click leaves the cursor as it was, here null.
    platform::SendMessageA(window, platform::wm::kLButtonDown, 0, 0);
    EXPECT_EQ(machine.windows.cursor, nullptr);
  });
}

// When shown normally, a paint draws no icon. When minimised, the big icon is drawn centred: for a
// 160-pixel-wide client, x = (160 - 32 + 1) / 2 = 64. Each such paint erases the icon background
// once.
TEST_F(UpdaterDialogTest, MinimisedItPaintsItsIconCentred) {
  WithDialog([&](app::UpdaterDialog&, WindowHandle window) {
    SimWindow* w = machine.windows.Get(window);
    platform::SendMessageA(window, platform::wm::kPaint, 0, 0);
    EXPECT_FALSE(w->drawnIcon) << "shown normally it paints as a dialog";
    EXPECT_EQ(w->iconBackgroundErases, 0);

    platform::ShowWindow(window, platform::sw::kMinimize);
    platform::SendMessageA(window, platform::wm::kPaint, 0, 0);
    ASSERT_TRUE(w->drawnIcon);
    EXPECT_EQ(w->drawnIcon->icon, w->bigIcon);
    platform::Rect client;
    platform::GetClientRect(window, &client);
    EXPECT_EQ(w->drawnIcon->x, (client.Width() - 32 + 1) / 2);
    EXPECT_EQ(w->drawnIcon->y, (client.Height() - 32 + 1) / 2);
    EXPECT_EQ(w->iconBackgroundErases, 1);
    // When minimised, a drag-icon query answers with the big icon's handle.
    EXPECT_EQ(platform::SendMessageA(window, platform::wm::kQueryDragIcon, 0, 0),
              reinterpret_cast<platform::LResult>(w->bigIcon));
    platform::ShowWindow(window, platform::sw::kRestore);
  });
}

}  // namespace
