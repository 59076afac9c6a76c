// Windows, dialogs and message boxes of the simulated machine. Dialogs are
// built from the dialog templates of the program's own module, so their
// controls, ids, texts and styles are those of the real executable. The user
// is a script: actions delivered when a modal loop waits for input, and
// answers for message boxes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/ui.h"

namespace platform::sim {

class Machine;

struct SimWindow {
  std::uintptr_t handle = 0;
  std::uintptr_t parent = 0;  // the dialog of a control, the owner of a dialog
  bool isDialog = false;
  Word templateId = 0;
  std::string className;  // "#32770" for dialogs, else the control class
  std::string text;       // ANSI
  Dword style = 0;
  Dword exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;
  bool enabled = true;
  bool visible = false;
  DialogProc proc = nullptr;
  bool ended = false;
  std::intptr_t result = 0;
  int rangeLow = 0, rangeHigh = 100, position = 0;  // progress bars
  IconHandle bigIcon = nullptr, smallIcon = nullptr;
  LParam userData = 0;  // the program's own value (gwlp::kUserData)
  bool minimized = false;
  // Part of the window waits for WM_PAINT; it is painted when the message
  // loop finds nothing else to do, or at once by UpdateWindow.
  bool needsPaint = false;
  int paints = 0;  // how often it was painted
  // What the last colour request of a static or read-only control answered
  // when it was painted: the brush its background is filled with and the
  // background colour behind its text (null brush: never painted).
  GdiObject backgroundBrush = nullptr;
  ColorRef textBackground = 0;
  // The last icon drawn on the window (OnPaint of a minimised dialog).
  struct DrawnIcon {
    IconHandle icon = nullptr;
    int x = 0, y = 0;
  };
  std::optional<DrawnIcon> drawnIcon;
  int iconBackgroundErases = 0;  // WM_ICONERASEBKGND it received
  // Another program's top-level window (see ForeignWindow).
  bool foreign = false;
  std::string program;
  std::optional<std::uint64_t> closeAfterMs;
  bool closeRequested = false;
};

// A top-level window that another program of the machine owns, such as the
// suite's resident "NvLantern" window.
struct ForeignWindow {
  std::string className;
  std::string title;
  std::string program;  // the owning program's path, for people ("" when not told)
  // How long after WM_CLOSE the window closes (a timed event); nullopt: it
  // never does.
  std::optional<std::uint64_t> closeAfterMs = 0;
};

// A message in the program's queue: posted, or input that a test injects.
using QueuedMessage = Msg;

// A device context of the simulation: the window it paints and its state.
struct SimDc {
  std::uintptr_t window = 0;
  ColorRef bkColor = Rgb(255, 255, 255);  // a fresh device context's
};

// The colours and brushes of the simulated system.
inline constexpr ColorRef kFaceColor = Rgb(240, 240, 240);  // COLOR_3DFACE
// The brush of the face colour, which dialogs paint static controls with by
// default (a token, as every handle of the simulation).
inline const GdiObject kFaceBrush = reinterpret_cast<GdiObject>(std::uintptr_t{0x01100010});
// Returns the stock object which (a token), null for an unknown one.
GdiObject StockObject(int which);
// The dialog base units of the templates' font (pixels per 4 horizontal and
// per 8 vertical dialog units).
inline constexpr int kDialogBaseX = 6;
inline constexpr int kDialogBaseY = 12;
// The size of an icon (GetSystemMetrics).
inline constexpr int kIconSize = 32;

// What the scripted user does when a modal loop has nothing else to do: a
// message sent to the topmost modal dialog (a click is WM_COMMAND with the
// control id).
struct UserAction {
  unsigned message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  // When set, the step is a look at the screen instead of a message: it is
  // called with the dialog while the modal loop waits.
  std::function<void(WindowHandle dialog)> look;
};

struct MessageBoxRecord {
  std::uint64_t timeMs = 0;
  bool hasOwner = false;
  std::string text;     // ANSI
  std::string caption;  // ANSI
  unsigned style = 0;
  int answer = 0;
  // The string number whose text the box showed, when it is one of the
  // program's strings.
  std::optional<unsigned> stringId;
  // true when the answer was the box's default button rather than a
  // scripted one.
  bool byDefault = false;
};

// How a message box was answered.
struct MessageBoxAnswer {
  int answer = 0;
  bool byDefault = false;
};

// Returns the button a box of style takes when the user just confirms it:
// its first button, or the second or third with MB_DEFBUTTON2 / 3 (the
// first again when the box has no such button).
int DefaultButton(unsigned style);

class WindowSystem {
 public:
  // Returns the window of a handle, or null when it does not exist.
  SimWindow* Get(WindowHandle window);
  const SimWindow* Get(WindowHandle window) const;
  // Returns the control id of dialog, or null.
  SimWindow* Child(WindowHandle dialog, int id);
  // Returns every live window in creation order.
  std::vector<const SimWindow*> All() const;

  // Creates a dialog and its controls from template bytes; null when they are
  // not a dialog template. WM_INITDIALOG is not sent here.
  WindowHandle CreateFromTemplate(Machine& machine, Word templateId,
                                  const std::vector<std::uint8_t>& bytes, WindowHandle owner,
                                  DialogProc proc);
  // Sends a message: the dialog procedure first, then the default handling
  // of dialogs and controls.
  LResult Send(Machine& machine, WindowHandle window, unsigned message, WParam wParam,
               LParam lParam);
  // Destroys a window and its children, sending WM_DESTROY to dialogs.
  bool Destroy(Machine& machine, WindowHandle window);
  // Runs a modal dialog's loop until EndDialog; returns its result. The
  // loop takes queued messages first, then paints windows that need it,
  // then lets the scripted user act.
  std::intptr_t RunModal(Machine& machine, WindowHandle dialog);

  // Takes the next message for window (null: any; a window's controls
  // count as the window) numbered first..last (both 0: any): a queued one,
  // else WM_PAINT for a window that needs painting (which stays until it
  // is painted). remove takes a queued one out of the queue.
  bool Peek(Machine& machine, Msg* msg, WindowHandle window, unsigned first, unsigned last,
            bool remove);
  // What IsDialogMessageA does: true when msg is for dialog or one of its
  // controls, and then handled (Escape, Return, or dispatched).
  bool DialogMessage(Machine& machine, WindowHandle dialog, const Msg& msg);
  // Marks window (and, for a dialog, its visible controls) as needing paint.
  void Invalidate(WindowHandle window, bool withControls = false);
  // Paints one window (WM_PAINT dispatched to it): a dialog's procedure
  // first, then the default painting.
  void PaintOne(Machine& machine, WindowHandle window);
  // Paints now every window of the tree of window that needs painting (UpdateWindow).
  void PaintNow(Machine& machine, WindowHandle window);
  // Returns the client rectangle of a window made from a template.
  Rect ClientRect(const SimWindow& w) const;

  // Device contexts handed out by BeginPaint and to colour requests.
  DeviceContext OpenDc(std::uintptr_t window);
  SimDc* Dc(DeviceContext dc);
  void CloseDc(DeviceContext dc);

  // Enables or disables a window (a `dialog` event when a control of the
  // program's dialogs changes); returns true when it was disabled before.
  bool Enable(Machine& machine, WindowHandle window, bool enable);
  // Records a posted message for one of the program's dialogs.
  void RecordPosted(Machine& machine, WindowHandle window, unsigned message);

  // Opens another program's top-level window (a `window` event, opened);
  // returns its handle.
  WindowHandle OpenForeign(Machine& machine, const ForeignWindow& window);
  // Returns the first top-level window (dialogs and other programs'
  // windows) of class className and, when windowName is given, of that
  // title; both compared without regard to case. Null when none.
  WindowHandle FindTopLevel(const std::string& className, const std::string* windowName) const;

  std::deque<QueuedMessage> queue;      // posted messages
  std::deque<UserAction> userActions;   // the scripted user's next steps
  CursorHandle cursor = nullptr;        // the mouse cursor (SetCursor)
  // Scripted answers by string number: a box whose text is string id of the
  // program takes the next answer of answersById[id], in the order the
  // boxes come up.
  std::map<unsigned, std::deque<int>> answersById;
  // Scripted answers for any box, in order: used by boxes that have no
  // answer by number left.
  std::deque<int> messageBoxAnswers;
  std::vector<MessageBoxRecord> messageBoxes;
  // How many times in a row the same box may take its default answer before
  // the simulated user gives up and declines it (Cancel, No, OK), so that a
  // run whose box repeats for as long as the user retries still ends.
  int defaultAnswerLimit = 100;

  // Returns the answer of the next message box of this style and text (the
  // string number stringId when it is one of the program's strings): a
  // scripted one by number, else the next of messageBoxAnswers, else the
  // box's default button.
  MessageBoxAnswer NextAnswer(unsigned style, std::optional<unsigned> stringId,
                              const std::string& text = {});

 private:
  // The default painting of a window (after a procedure that left WM_PAINT).
  void DefaultPaint(Machine& machine, SimWindow& w);

  std::map<std::uintptr_t, SimWindow> windows_;
  std::uintptr_t next_ = 0x10010;
  std::map<std::uintptr_t, SimDc> dcs_;
  std::uintptr_t nextDc_ = 0x01010010;
  std::string lastDefaultText_;  // the box last answered by default, and how often in a row
  int defaultRun_ = 0;
};

}  // namespace platform::sim
