// The thread's message queue and what a dialog does with it: posted
// messages in order, filtered by window and number; IsDialogMessageA takes
// only the messages of its dialog and its controls; WM_PAINT comes when
// nothing else waits and goes once the window is painted; painting a
// read-only edit box or a static text asks the dialog for colours. Also the
// window slots, cursors, icons and metrics the updater dialog uses.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using namespace platform;

// Test messages are limited to this private range. Recording picks out exactly these numbers, and
// TearDown drains exactly these from the queue.
constexpr unsigned kFirstPrivate = wm::kUser + 100;
constexpr unsigned kLastPrivate = wm::kUser + 199;

// What a test dialog's procedure saw.
struct Seen {
  std::vector<unsigned> messages;    // private messages and WM_COMMAND ids
  std::vector<int> colorControls;    // controls whose colours were asked
  std::vector<ColorRef> previousBk;  // SetBkColor's answers during those requests
  bool answerWhite = false;          // answer the colour request of 1004 with white
};

// On WM_INITDIALOG, Recording stores the Seen pointer passed through CreateDialogParamA in the
// window's user-data slot. Returning 1 means the message was handled.
std::intptr_t Recording(WindowHandle dialog, unsigned message, WParam wParam, LParam lParam) {
  if (message == wm::kInitDialog) {
    SetWindowLongPtrA(dialog, gwlp::kUserData, lParam);
    return 1;
  }
  auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrA(dialog, gwlp::kUserData));
  // Messages that arrive before WM_INITDIALOG, or for a dialog created with a null Seen, find no
  // pointer and are left to default handling.
  if (!seen) return 0;
  if (message >= kFirstPrivate && message <= kLastPrivate) {
    seen->messages.push_back(message);
    return 1;
  }
  // The low word of wParam is the control id and the high word is the notification. Only button
  // clicks on ids 1, 2 and 1000 are recorded, so other commands do not pollute messages.
  const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
  if (message == wm::kCommand && (wParam >> 16) == kBnClicked && (id == 1 || id == 2 || id == 1000)) {
    seen->messages.push_back(id);
    return 1;
  }
  // The control's handle is mapped back to one of the three ids this test cares about; any other
  // control is recorded as 0.
  if (message == wm::kCtlColorStatic) {
    auto control = reinterpret_cast<WindowHandle>(lParam);
    int id = 0;
    for (int candidate : {1004, 1005, 1012})
      if (GetDlgItem(dialog, candidate) == control) id = candidate;
    seen->colorControls.push_back(id);
    // Only when asked, and only for 1004, the procedure sets a white background and returns the
    // stock white brush. It keeps SetBkColor's previous colour so the test can show the device
    // context was usable.
    if (seen->answerWhite && id == 1004) {
      seen->previousBk.push_back(SetBkColor(reinterpret_cast<DeviceContext>(wParam), Rgb(255, 255, 255)));
      return reinterpret_cast<std::intptr_t>(GetStockObject(stock::kWhiteBrush));
    }
  }
  // Returning 0 for a colour request leaves the control's default colours.
  return 0;
}

class MessageQueueTest : public PlatformTest {
 protected:
  void TearDown() override {
    // Destroying the windows does not empty the queue. Private messages still posted to them are
    // drained so they cannot show up in the next test's PeekMessageA.
    for (WindowHandle w : windows_) DestroyWindow(w);
    // Whatever the tests left for the destroyed windows goes with them.
    Msg msg;
    while (PeekMessageA(&msg, nullptr, kFirstPrivate, kLastPrivate, pm::kRemove)) {
    }
    PlatformTest::TearDown();
  }
  // Makes a modeless dialog from template id whose procedure records into seen.
  WindowHandle Make(int id, Seen* seen) {
    // The Seen pointer travels as the creation parameter and reaches Recording with WM_INITDIALOG.
    // Only windows that were really created are remembered for TearDown.
    WindowHandle w = CreateDialogParamA(GetModuleHandleA(nullptr), MakeIntResource(id), nullptr,
                                        &Recording, reinterpret_cast<LParam>(seen));
    if (w) windows_.push_back(w);
    return w;
  }
  // Paints everything that waits for painting; returns how many WM_PAINT came.
  int PaintAll(WindowHandle window) {
    int paints = 0;
    Msg msg;
    // The filter takes only WM_PAINT for this window. Dispatching lets the window paint, which
    // ends that window's request. The cap of 50 keeps a window that keeps asking for paint from
    // hanging the test.
    while (paints < 50 && PeekMessageA(&msg, window, wm::kPaint, wm::kPaint, pm::kRemove)) {
      DispatchMessageA(&msg);
      ++paints;
    }
    return paints;
  }

 private:
  std::vector<WindowHandle> windows_;
};

TEST_F(MessageQueueTest, PostedMessagesComeBackInOrderAndByFilter) {
  Seen seen, other;
  WindowHandle a = Make(375, &seen);
  WindowHandle b = Make(375, &other);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Posting order is a1, b2, a3, so removing b's message first shows that a window filter can take
  // messages out of posting order.
  ASSERT_TRUE(PostMessageA(a, kFirstPrivate + 1, 11, 12));
  ASSERT_TRUE(PostMessageA(b, kFirstPrivate + 2, 0, 0));
  ASSERT_TRUE(PostMessageA(a, kFirstPrivate + 3, 0, 0));

  Msg msg;
  // Peeking without removing shows the oldest message in the range, which is a's first.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, kFirstPrivate, kLastPrivate, pm::kNoRemove));
  EXPECT_EQ(msg.message, kFirstPrivate + 1) << "looking leaves it in the queue";
  ASSERT_TRUE(PeekMessageA(&msg, b, kFirstPrivate, kLastPrivate, pm::kRemove));
  EXPECT_EQ(msg.window, b);
  EXPECT_EQ(msg.message, kFirstPrivate + 2);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, kFirstPrivate, kLastPrivate, pm::kRemove));
  EXPECT_EQ(msg.window, a);
  EXPECT_EQ(msg.message, kFirstPrivate + 1);
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 12);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, kFirstPrivate, kLastPrivate, pm::kRemove));
  EXPECT_EQ(msg.message, kFirstPrivate + 3);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, kFirstPrivate, kLastPrivate, pm::kRemove));
  // PeekMessageA only takes a message off the queue; nothing reaches the dialog procedure unless
  // the message is dispatched.
  EXPECT_TRUE(seen.messages.empty()) << "taking a message does not deliver it";
}

TEST_F(MessageQueueTest, DialogMessageTakesOnlyItsOwnDialogs) {
  Seen seen, other;
  WindowHandle dialog = Make(102, &seen);
  WindowHandle notice = Make(375, &other);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(notice, nullptr);

  Msg own;
  own.window = dialog;
  own.message = kFirstPrivate + 5;
  // A private message addressed to the dialog itself is dispatched to its procedure, and
  // IsDialogMessageA reports it as taken.
  EXPECT_TRUE(IsDialogMessageA(dialog, &own));
  EXPECT_EQ(seen.messages, std::vector<unsigned>{kFirstPrivate + 5}) << "dispatched to the dialog";

  Msg foreign;
  foreign.window = notice;
  foreign.message = wm::kKeyDown;
  foreign.wParam = vk::kEscape;
  // Escape sent to a different dialog's window must be refused, even though it is a key the dialog
  // would otherwise handle.
  EXPECT_FALSE(IsDialogMessageA(dialog, &foreign));
  EXPECT_EQ(seen.messages.size(), 1u);
  EXPECT_TRUE(other.messages.empty()) << "a message of another window is left alone";

  Msg escape;
  escape.window = GetDlgItem(dialog, 1000);
  escape.message = wm::kKeyDown;
  escape.wParam = vk::kEscape;
  // Escape sent to a control inside the dialog is turned into a cancel command. It reaches
  // Recording as a click with that id, which is why it appears in seen.messages.
  EXPECT_TRUE(IsDialogMessageA(dialog, &escape));
  ASSERT_EQ(seen.messages.size(), 2u);
  EXPECT_EQ(seen.messages[1], static_cast<unsigned>(kIdCancel)) << "Escape is the cancel command";
}

TEST_F(MessageQueueTest, PaintWaitsUntilPaintedAndComesBackWhenShownAgain) {
  Seen seen;
  WindowHandle notice = Make(375, &seen);  // visible from its template
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(IsWindowVisible(notice));
  // A newly created visible window has at least one pending paint; afterwards, none must be left.
  EXPECT_GE(PaintAll(notice), 1);
  Msg msg;
  EXPECT_FALSE(PeekMessageA(&msg, notice, wm::kPaint, wm::kPaint, pm::kNoRemove))
      << "painted windows ask no more";

  // Shown again, it must be painted again.
  ShowWindow(notice, sw::kHide);
  // Hiding and then showing the window must invalidate it again, so a new WM_PAINT waits.
  ShowWindow(notice, sw::kShow);
  ASSERT_TRUE(PeekMessageA(&msg, notice, wm::kPaint, wm::kPaint, pm::kNoRemove));
  EXPECT_EQ(msg.message, wm::kPaint);
  EXPECT_GE(PaintAll(notice), 1);
  EXPECT_FALSE(PeekMessageA(&msg, notice, wm::kPaint, wm::kPaint, pm::kNoRemove));
}

TEST_F(MessageQueueTest, PaintingAReadOnlyEditAsksItsDialogForColours) {
  Seen seen;
  seen.answerWhite = true;
  WindowHandle dialog = Make(102, &seen);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog)) << "template 102 is not visible by itself";
  // Creating a hidden dialog paints nothing, so no colour has been asked for yet.
  EXPECT_TRUE(seen.colorControls.empty());
  ShowWindow(dialog, sw::kShow);
  // UpdateWindow paints the dialog itself; PaintAll then handles whatever paints its controls
  // still have waiting.
  ASSERT_TRUE(UpdateWindow(dialog));
  PaintAll(dialog);
  auto asked = [&](int id) {
    return std::find(seen.colorControls.begin(), seen.colorControls.end(), id) !=
           seen.colorControls.end();
  };
  EXPECT_TRUE(asked(1004)) << "the read-only history box";
  EXPECT_TRUE(asked(1005)) << "the status line";
  ASSERT_FALSE(seen.previousBk.empty());
  // SetBkColor returns the previous colour, or kClrInvalid when the context is not usable, as the
  // null-context check later in this file shows. A valid answer means Recording was given a real
  // device context.
  for (ColorRef previous : seen.previousBk) EXPECT_NE(previous, kClrInvalid) << "a real device context";
}

TEST_F(MessageQueueTest, UserDataSlotHoldsTheProgramsValue) {
  // The capture-free lambda converts to a plain procedure pointer. Creation parameter 0 means the
  // user-data slot starts at 0.
  WindowHandle notice = CreateDialogParamA(GetModuleHandleA(nullptr), MakeIntResource(375), nullptr,
                                           [](WindowHandle, unsigned m, WParam, LParam) -> std::intptr_t {
                                             return m == wm::kInitDialog ? 1 : 0;
                                           },
                                           0);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(GetWindowLongPtrA(notice, gwlp::kUserData), 0);
  // SetWindowLongPtrA returns the slot's previous value, so each call reports what the call before
  // it stored.
  EXPECT_EQ(SetWindowLongPtrA(notice, gwlp::kUserData, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(notice, gwlp::kUserData), 0x1234);
  EXPECT_EQ(SetWindowLongPtrA(notice, gwlp::kUserData, 7), 0x1234);
  EXPECT_EQ(GetWindowLongPtrA(notice, gwlp::kUserData), 7);
  DestroyWindow(notice);
  EXPECT_EQ(GetWindowLongPtrA(notice, gwlp::kUserData), 0) << "gone with its window";
}

TEST_F(MessageQueueTest, ButtonsMinimisingAndClientArea) {
  Seen seen;
  WindowHandle dialog = Make(102, &seen);
  ASSERT_NE(dialog, nullptr);
  WindowHandle start = GetDlgItem(dialog, 1000);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(IsWindowEnabled(start));
  // EnableWindow returns whether the window was disabled before the call, not whether the call
  // succeeded.
  EXPECT_FALSE(EnableWindow(start, false)) << "it was enabled";
  EXPECT_FALSE(IsWindowEnabled(start));
  EXPECT_TRUE(EnableWindow(start, true)) << "it was disabled";
  EXPECT_TRUE(IsWindowEnabled(start));

  Rect client;
  ASSERT_TRUE(GetClientRect(dialog, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  EXPECT_GT(client.Width(), client.Height()) << "323 x 244 dialog units";

  ShowWindow(dialog, sw::kShow);
  EXPECT_FALSE(IsIconic(dialog));
  ShowWindow(dialog, sw::kMinimize);
  EXPECT_TRUE(IsIconic(dialog));
  ShowWindow(dialog, sw::kRestore);
  EXPECT_FALSE(IsIconic(dialog));
}

TEST_F(MessageQueueTest, CursorsIconsBrushesAndMetrics) {
  CursorHandle arrow = LoadCursorA(nullptr, MakeIntResource(idc::kArrow));
  CursorHandle wait = LoadCursorA(nullptr, MakeIntResource(idc::kWait));
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  // A system cursor loaded with a null instance is shared, so loading it again returns the same
  // handle.
  EXPECT_EQ(LoadCursorA(nullptr, MakeIntResource(idc::kArrow)), arrow) << "the one system cursor";
  SetCursor(wait);
  // SetCursor returns the cursor it replaced: wait after the earlier call, then arrow once arrow
  // is already set.
  EXPECT_EQ(SetCursor(arrow), wait);
  EXPECT_EQ(SetCursor(arrow), arrow);

  EXPECT_NE(GetStockObject(stock::kWhiteBrush), nullptr);
  EXPECT_EQ(GetStockObject(stock::kWhiteBrush), GetStockObject(stock::kWhiteBrush));
  EXPECT_GT(GetSystemMetrics(sm::kCxIcon), 0);
  EXPECT_GT(GetSystemMetrics(sm::kCyIcon), 0);
  EXPECT_EQ(SetBkColor(nullptr, Rgb(1, 2, 3)), kClrInvalid);

  Seen seen;
  WindowHandle notice = Make(375, &seen);
  ASSERT_NE(notice, nullptr);
  // Icon 128 comes from the test program's own resources, not from the system.
  IconHandle icon = LoadIconA(GetModuleHandleA(nullptr), MakeIntResource(128));
  ASSERT_NE(icon, nullptr);
  {
    // The paint context exists only inside these braces, and the drawing calls must work on it.
    ScopedPaint paint(notice);
    ASSERT_NE(paint.dc(), nullptr);
    EXPECT_NE(SetBkColor(paint.dc(), Rgb(255, 255, 255)), kClrInvalid);
    EXPECT_TRUE(DrawIcon(paint.dc(), 0, 0, icon));
  }
}

}  // namespace
