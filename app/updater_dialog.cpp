#include "app/updater_dialog.h"

#include <string>

#include "app/run_mode.h"
#include "package/payload_resources.h"
#include "package/program_strings.h"
#include "platform/resources.h"
#include "resources/resource.h"
#include "system/resident_programs.h"
#include "system/restart_offer.h"
#include "system/uninstall_entry.h"

namespace app {

namespace {

platform::ModuleHandle Self() { return platform::GetModuleHandleA(nullptr); }

}  // namespace

UpdaterDialog::UpdaterDialog()
    : icon_(platform::LoadIconA(Self(), platform::MakeIntResource(IDI_MAIN))) {}

UpdaterDialog::~UpdaterDialog() = default;

std::intptr_t UpdaterDialog::DoModal() {
  return platform::DialogBoxParamA(Self(), platform::MakeIntResource(IDD_UPDATER), nullptr,
                                   &UpdaterDialog::DialogProc,
                                   reinterpret_cast<platform::LParam>(this));
}

std::intptr_t UpdaterDialog::DialogProc(platform::WindowHandle dialog, unsigned message,
                                        platform::WParam wParam, platform::LParam lParam) {
  // One updater dialog exists per process; WM_INITDIALOG brings its object.
  static UpdaterDialog* self = nullptr;
  if (message == platform::wm::kInitDialog) {
    self = reinterpret_cast<UpdaterDialog*>(lParam);
    self->window_ = dialog;
    return self->OnInitDialog() ? 1 : 0;
  }
  if (!self || self->window_ != dialog) return 0;
  const std::intptr_t handled = self->HandleMessage(message, wParam, lParam);
  if (message == platform::wm::kDestroy) {
    self->window_ = nullptr;
    self = nullptr;
  }
  return handled;
}

bool UpdaterDialog::OnInitDialog() {
  platform::SendMessageA(window_, platform::wm::kSetIcon, platform::kIconBig,
                         reinterpret_cast<platform::LParam>(icon_));
  platform::SendMessageA(window_, platform::wm::kSetIcon, platform::kIconSmall,
                         reinterpret_cast<platform::LParam>(icon_));
  if (platform::WindowHandle bar = platform::GetDlgItem(window_, IDC_PROGRESS)) {
    platform::SendMessageA(bar, platform::pbm::kSetRange, 0, platform::LParam{100} << 16);
    platform::SendMessageA(bar, platform::pbm::kSetPos, 0, 0);
  }
  platform::SetWindowTextA(window_, package::ProgramString(IDS_TITLE).c_str());
  std::string history;
  if (package::LoadResourceText(history, Self(), package::kHistoryName, package::kFilesType))
    platform::SetDlgItemTextA(window_, IDC_HISTORY, history.c_str());
  if (GetRunMode() == RunMode::Resume)
    platform::PostMessageA(window_, kUmResumeRun, 0, 0);
  return true;
}

std::intptr_t UpdaterDialog::HandleMessage(unsigned message, platform::WParam wParam,
                                           platform::LParam lParam) {
  switch (message) {
    case platform::wm::kCommand:
      if ((wParam & 0xFFFF) == platform::kIdCancel) {
        platform::EndDialog(window_, platform::kIdCancel);
        return 1;
      }
      return 0;
    case platform::wm::kClose:
      platform::EndDialog(window_, platform::kIdCancel);
      return 1;
    default:
      return 0;
  }
}

int UpdaterDialog::CloseLanternWindow() { return sys::CloseLanternWindow(); }

bool UpdaterDialog::RunServiceSetup(bool install) { return sys::RunServiceSetup(install, window_); }

bool UpdaterDialog::ServiceExists(const char* name) { return sys::ServiceExists(name); }

bool UpdaterDialog::WriteUninstallEntry() { return sys::WriteUninstallEntry(); }

bool UpdaterDialog::SetUninstallDisplay(const char* name, const char* version) {
  return sys::SetUninstallDisplay(name, version);
}

void UpdaterDialog::AcquireShutdownPrivilege(const char* name) {
  sys::AcquireShutdownPrivilege(name);
}

bool UpdaterDialog::ClearAutoRunEntry() { return sys::ClearAutoRunEntry(); }

}  // namespace app
