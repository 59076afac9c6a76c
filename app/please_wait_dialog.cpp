/*
 * Creates and tears down the modeless please-wait notice. Create hands this object to
 * BoundDialogProc, whose WM_INITDIALOG step stores window_ through Attach and fills the text
 * through OnInitDialog. The destructor destroys any window still attached.
 */
#include "app/please_wait_dialog.h"

#include "app/dialog_binding.h"
#include "package/program_strings.h"
#include "platform/resources.h"
#include "resources/resource.h"

namespace app {

PleaseWaitDialog::PleaseWaitDialog(platform::WindowHandle owner) : owner_(owner) {}

PleaseWaitDialog::~PleaseWaitDialog() {
  // Detach clears window_ on WM_DESTROY, so a window that is already gone is not destroyed a
  // second time.
  if (window_) platform::DestroyWindow(window_);
}

bool PleaseWaitDialog::Create() {
  if (window_) return true;
  // WM_INITDIALOG sets window_ through Attach.
  const platform::WindowHandle made = platform::CreateDialogParamA(
      platform::GetModuleHandleA(nullptr), platform::MakeIntResource(IDD_PLEASE_WAIT), owner_,
      &BoundDialogProc<PleaseWaitDialog>, reinterpret_cast<platform::LParam>(this));
  // Clears any window that Attach may have stored before creation failed, so window() reports no
  // notice.
  if (!made) window_ = nullptr;
  return made != nullptr;
}

bool PleaseWaitDialog::OnInitDialog() {
  platform::SetDlgItemTextA(window_, IDC_WAIT_TEXT, package::ProgramString(IDS_PLEASE_WAIT).c_str());
  return true;
}

std::intptr_t PleaseWaitDialog::HandleMessage(unsigned, platform::WParam, platform::LParam) {
  return 0;  // everything else is the dialog manager's
}

}  // namespace app
