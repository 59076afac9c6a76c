// The updater's main dialog: change history, status line, progress bar and
// the Start and Close buttons.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/ui.h"

namespace app {

class UpdaterDialog;

// What the dialog hands to the engine passes, which pass it unchanged to the
// progress callback.
struct ProgressContext {
  UpdaterDialog* dialog = nullptr;
  int total = 0;  // files of the current pass: the 100 % mark of the bar
};

// Private message that starts the run of a resumed start.
inline constexpr unsigned kUmResumeRun = platform::wm::kUser + 11;

class UpdaterDialog {
 public:
  // Constructs the dialog object; its window exists only while DoModal runs.
  UpdaterDialog();
  ~UpdaterDialog();
  UpdaterDialog(const UpdaterDialog&) = delete;
  UpdaterDialog& operator=(const UpdaterDialog&) = delete;

  // Runs the dialog modally from template 102 until it ends; returns the
  // modal loop's result (-1 when the window could not be made).
  std::intptr_t DoModal();

  // Returns the window while the dialog runs, else null.
  platform::WindowHandle window() const { return window_; }
  // Returns the icon the dialog shows (icon resource 128).
  platform::IconHandle icon() const { return icon_; }

  // Sets up the window: icons, progress range, title, history text, and on a
  // resumed start queues the run. Returns true (focus to the first tab stop).
  bool OnInitDialog();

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

  // Enables the named privilege in the process's token.
  void AcquireShutdownPrivilege(const char* name);
  // Deletes the updater's automatic-start value; false when its key cannot
  // be opened.
  bool ClearAutoRunEntry();

 private:
  static std::intptr_t DialogProc(platform::WindowHandle dialog, unsigned message,
                                  platform::WParam wParam, platform::LParam lParam);
  std::intptr_t HandleMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);

  ProgressContext progress_;
  platform::IconHandle icon_ = nullptr;
  platform::WindowHandle window_ = nullptr;
};

}  // namespace app
