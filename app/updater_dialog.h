// The updater's main dialog: change history, status line, progress bar and
// the Start and Close buttons. During a run it shows the engine's progress
// and keeps itself painted by taking one pending message per report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/please_wait_dialog.h"
#include "platform/types.h"
#include "platform/ui.h"

namespace install {
class UpdateEngine;
}

namespace app {

class UpdaterDialog;

// What the dialog hands to the engine passes, which pass it unchanged to the
// progress callback.
struct ProgressContext {
  UpdaterDialog* dialog = nullptr;
  int total = 0;  // files of the current pass: the 100 % mark of the bar
};

// Private message that starts the run of a resumed start (both parameters 0).
inline constexpr unsigned kUmResumeRun = platform::wm::kUser + 11;

// The dialog's progress callback: context is the dialog's ProgressContext.
// Puts text (when not null) into the status line and moves the bar to
// position of the context's total, pumping one pending message. Returns
// non-zero (go on); 0 for a null context or one without a dialog.
int DialogProgressCallback(void* context, int position, int reserved, const char* text);

// Returns the percentage the bar shows for position of total: position ×
// 100 / total in floating point, truncated toward zero; a total below 1
// counts as 100.
int ProgressPercent(int position, int total);

class UpdaterDialog {
 public:
  // Constructs the dialog object (loads icon 128); its window exists only
  // while DoModal runs.
  UpdaterDialog();
  ~UpdaterDialog();
  UpdaterDialog(const UpdaterDialog&) = delete;
  UpdaterDialog& operator=(const UpdaterDialog&) = delete;

  // Runs the dialog modally from template 102 until it ends; returns the
  // modal loop's result (-1 when the window could not be made).
  std::intptr_t DoModal();

  // Returns the window while the dialog runs, else null.
  platform::WindowHandle window() const { return window_; }

  // Sets up the window: icons, progress range, title, history text, and on a
  // resumed start shows the window and queues the run. Returns true (focus
  // to the first tab stop).
  bool OnInitDialog();

  // The Start button: finds the product and enough free space, loads the
  // list, opens the notice, disables the buttons, asks the Lantern window
  // to close and has the service removed, then either runs the update
  // (RunUpdate) or, when the silent precheck objects, says why (message
  // 145 for files in use, else the full check's own message) and has the
  // service installed again. The buttons are enabled again at the end.
  void OnStartClicked();
  // The update run: removes the autostart value, checks, unregisters,
  // installs and registers again, writes the uninstall entry, installs the
  // service again and, after replaced files, asks the restart question and
  // closes the dialog. Returns at once when the dialog has no window.
  void RunUpdate();

  // Moves the bar to position of total (ProgressPercent) when the dialog and
  // its bar exist, then pumps one pending message. Returns non-zero: a pass
  // cannot be cancelled from the dialog.
  int SetProgressAndPump(int position, int total);
  // Takes at most one message of any window from the thread's queue: the
  // dialog's own (navigation and its controls) are handled as a dialog
  // handles them, painting of any window is done, anything else is dropped.
  void PumpPendingMessage();
  // Enables or disables the Start and Close buttons together.
  void EnableRunButtons(bool enable);

  // Opens the please-wait notice, owned by this dialog, unless one is open;
  // when it cannot be made the dialog goes on without it.
  void OpenPleaseWait();
  // Closes the notice if one is open.
  void ClosePleaseWait();
  // true while the notice is open.
  bool IsPleaseWaitOpen() const { return pleaseWait != nullptr; }

  // The suite's resident parts (the dialog lends its title to message 106):
  // asks the Lantern window to close (1 none open, 0 closed, -1 still open
  // after five seconds), has the suite's service installed or removed
  // (true when the setup program was started), and tells whether a service
  // exists.
  int CloseLanternWindow();
  bool RunServiceSetup(bool install);
  bool ServiceExists(const char* name);

  // Writes the new release's name and version into the product's existing
  // uninstall entry; true on success.
  bool WriteUninstallEntry();
  // Writes the display name and version that are given (null: left as it
  // is) into the existing uninstall entry; false when it cannot be opened.
  bool SetUninstallDisplay(const char* name, const char* version);

  // Writes the filter merits and asks whether Windows is to restart now;
  // true when the user chose Yes and the restart was requested.
  bool OfferRestart();
  // Enables the named privilege in the process's token.
  void AcquireShutdownPrivilege(const char* name);
  // Deletes the updater's automatic-start value; false when its key cannot
  // be opened.
  bool ClearAutoRunEntry();

  // For the dialog procedure (dialog_binding.h).
  void Attach(platform::WindowHandle window) { window_ = window; }
  void Detach();
  std::intptr_t HandleMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);

 private:
  // WM_PAINT: a minimised dialog is painted as its icon, centred; otherwise
  // the default painting (returns 0).
  std::intptr_t OnPaint();
  // WM_QUERYDRAGICON: the icon.
  platform::IconHandle OnQueryDragIcon() const { return icon; }
  // WM_CTLCOLORSTATIC: the history box is drawn on white.
  std::intptr_t OnCtlColorStatic(platform::DeviceContext dc, platform::WindowHandle control);
  // Shows string id in a message box owned by the dialog.
  void ShowRunMessage(unsigned id, const std::string& caption, unsigned style);
  // Fills the progress context for the next pass of engine: this dialog and
  // the pass's file count, computed anew.
  void PrepareProgress(install::UpdateEngine& engine);

  ProgressContext progress;
  platform::IconHandle icon = nullptr;
  std::unique_ptr<PleaseWaitDialog> pleaseWait;
  platform::WindowHandle window_ = nullptr;
};

}  // namespace app
