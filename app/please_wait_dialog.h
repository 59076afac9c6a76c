// The small notice that asks the user to wait while the Start handler gets
// the machine ready for a run (dialog template 375, no title bar).
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/ui.h"

namespace app {

class PleaseWaitDialog {
 public:
  // Constructs the notice for the window that will own it (no window yet).
  explicit PleaseWaitDialog(platform::WindowHandle owner);
  // Destroys the notice's window when it still has one.
  ~PleaseWaitDialog();
  PleaseWaitDialog(const PleaseWaitDialog&) = delete;
  PleaseWaitDialog& operator=(const PleaseWaitDialog&) = delete;

  // Creates the modeless window from template 375, owned by the owner; it
  // is visible at once. Returns false when it cannot be made.
  bool Create();
  // Returns the notice's window while it exists, else null.
  platform::WindowHandle window() const { return window_; }

  // Puts string 137 into the text 1012; returns true.
  bool OnInitDialog();

  // For the dialog procedure (dialog_binding.h).
  void Attach(platform::WindowHandle window) { window_ = window; }
  void Detach() { window_ = nullptr; }
  std::intptr_t HandleMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);

 private:
  platform::WindowHandle owner_;
  platform::WindowHandle window_ = nullptr;
};

}  // namespace app
