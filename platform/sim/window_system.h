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

struct QueuedMessage {
  WindowHandle window = nullptr;
  unsigned message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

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
  // Runs a modal dialog's loop until EndDialog; returns its result.
  std::intptr_t RunModal(Machine& machine, WindowHandle dialog);

  // Opens another program's top-level window (a `window` event, opened);
  // returns its handle.
  WindowHandle OpenForeign(Machine& machine, const ForeignWindow& window);
  // Returns the first top-level window (dialogs and other programs'
  // windows) of class className and, when windowName is given, of that
  // title; both compared without regard to case. Null when none.
  WindowHandle FindTopLevel(const std::string& className, const std::string* windowName) const;

  std::deque<QueuedMessage> queue;      // posted messages
  std::deque<UserAction> userActions;   // the scripted user's next steps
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
  std::map<std::uintptr_t, SimWindow> windows_;
  std::uintptr_t next_ = 0x10010;
  std::string lastDefaultText_;  // the box last answered by default, and how often in a row
  int defaultRun_ = 0;
};

}  // namespace platform::sim
