/*
 * Runs the updater's main dialog modally through BoundDialogProc. DoModal passes this object, and
 * OnInitDialog sets up the icons, progress bar, title and history. On a resumed start it posts
 * kUmResumeRun, so RunUpdate begins from inside the modal loop. HandleMessage sends Start, Close
 * and that private message to the run code, and it handles painting, colours and the cursor
 * itself. The remaining members forward to the sys functions and lend window_ where one is taken.
 */
#include "app/updater_dialog.h"

#include <string>

#include "app/dialog_binding.h"
#include "app/run_mode.h"
#include "package/payload_resources.h"
#include "package/program_strings.h"
#include "platform/resources.h"
#include "resources/resource.h"
#include "install/update_engine.h"
#include "system/engine_services.h"
#include "system/resident_programs.h"
#include "system/restart_offer.h"
#include "system/uninstall_entry.h"

namespace app {

namespace {

platform::ModuleHandle Self() { return platform::GetModuleHandleA(nullptr); }

}  // namespace

// The icon is loaded once here and then used by both WM_SETICON calls, by WM_QUERYDRAGICON and by
// the minimised painting.
UpdaterDialog::UpdaterDialog()
    : icon(platform::LoadIconA(Self(), platform::MakeIntResource(IDI_MAIN))) {}

UpdaterDialog::~UpdaterDialog() = default;

std::intptr_t UpdaterDialog::DoModal() {
  // Returns only once EndDialog runs, from Close, Cancel, OK or WM_CLOSE; window_ is set only
  // inside this call.
  return platform::DialogBoxParamA(Self(), platform::MakeIntResource(IDD_UPDATER), nullptr,
                                   &BoundDialogProc<UpdaterDialog>,
                                   reinterpret_cast<platform::LParam>(this));
}

void UpdaterDialog::Detach() {
  // The notice is owned by the dialog's window and goes with it.
  pleaseWait.reset();
  window_ = nullptr;
}

bool UpdaterDialog::OnInitDialog() {
  platform::SendMessageA(window_, platform::wm::kSetIcon, platform::kIconBig,
                         reinterpret_cast<platform::LParam>(icon));
  platform::SendMessageA(window_, platform::wm::kSetIcon, platform::kIconSmall,
                         reinterpret_cast<platform::LParam>(icon));
  // Constructing an engine fills the process-wide facts (suite folders,
  // driver-file state) while they are still empty, for what comes later.
  const install::UpdateEngine facts(sys::ProductEngineServices());
  if (platform::WindowHandle bar = platform::GetDlgItem(window_, IDC_PROGRESS)) {
    // Sets the range 0 to 100, with the upper bound in the high word of lParam, which matches the
    // percentages from ProgressPercent.
    platform::SendMessageA(bar, platform::pbm::kSetRange, 0, platform::LParam{100} << 16);
    platform::SendMessageA(bar, platform::pbm::kSetPos, 0, 0);
  }
  // The run reads this title back with GetWindowText and uses it as the caption of its messages.
  platform::SetWindowTextA(window_, package::ProgramString(IDS_TITLE).c_str());
  std::string history;
  // When the history resource cannot be loaded, the box keeps whatever text the template gives it.
  if (package::LoadResourceText(history, Self(), package::kHistoryName, package::kFilesType))
    platform::SetDlgItemTextA(window_, IDC_HISTORY, history.c_str());
  if (GetRunMode() == RunMode::Resume) {
    // The run starts as soon as the modal loop takes its first messages;
    // the user sees the dialog, history included, before it does.
    platform::ShowWindow(window_, platform::sw::kShow);
    platform::UpdateWindow(window_);
    platform::PostMessageA(window_, kUmResumeRun, 0, 0);
  }
  return true;
}

std::intptr_t UpdaterDialog::HandleMessage(unsigned message, platform::WParam wParam,
                                           platform::LParam lParam) {
  switch (message) {
    case platform::wm::kCommand: {
      // The low word of wParam is the control id and the high word is the notification code. Start
      // reacts only to BN_CLICKED, while Cancel and OK end the dialog for any code.
      const int id = static_cast<int>(wParam & 0xFFFF);
      if (id == IDC_START && (wParam >> 16) == platform::kBnClicked) {
        OnStartClicked();
        return 1;
      }
      if (id == platform::kIdCancel || id == platform::kIdOk) {
        platform::EndDialog(window_, id);
        return 1;
      }
      return 0;
    }
    case kUmResumeRun:
      RunUpdate();
      return 1;
    case platform::wm::kClose:
      // Also the end of a run that replaced files, which posts WM_CLOSE.
      platform::EndDialog(window_, platform::kIdCancel);
      return 1;
    case platform::wm::kPaint:
      return OnPaint();
    case platform::wm::kQueryDragIcon:
      return reinterpret_cast<std::intptr_t>(OnQueryDragIcon());
    case platform::wm::kCtlColorStatic:
      // wParam carries the control's device context and lParam the control's window; only the
      // history box is changed.
      return OnCtlColorStatic(reinterpret_cast<platform::DeviceContext>(wParam),
                              reinterpret_cast<platform::WindowHandle>(lParam));
    case platform::wm::kMouseMove:
      // Over the dialog itself the cursor is always the arrow.
      platform::SetCursor(platform::LoadCursorA(nullptr, platform::MakeIntResource(platform::idc::kArrow)));
      return 0;
    default:
      return 0;
  }
}

// RunUpdate skips the install pass when this returns -1.
int UpdaterDialog::CloseLanternWindow() { return sys::CloseLanternWindow(); }

// Passes the dialog window to the setup; that window is null outside DoModal.
bool UpdaterDialog::RunServiceSetup(bool install) { return sys::RunServiceSetup(install, window_); }

bool UpdaterDialog::ServiceExists(const char* name) { return sys::ServiceExists(name); }

bool UpdaterDialog::WriteUninstallEntry() { return sys::WriteUninstallEntry(); }

bool UpdaterDialog::SetUninstallDisplay(const char* name, const char* version) {
  return sys::SetUninstallDisplay(name, version);
}

// Returns true only after Yes; RunUpdate then leaves the buttons disabled.
bool UpdaterDialog::OfferRestart() { return sys::OfferRestart(window_); }

void UpdaterDialog::AcquireShutdownPrivilege(const char* name) {
  sys::AcquireShutdownPrivilege(name);
}

bool UpdaterDialog::ClearAutoRunEntry() { return sys::ClearAutoRunEntry(); }


std::intptr_t UpdaterDialog::OnPaint() {
  // A dialog that is not minimised returns 0, so the dialog manager paints it.
  if (!platform::IsIconic(window_)) return 0;
  platform::ScopedPaint paint(window_);
  // Without a device context nothing is drawn, but 1 still marks the message as handled.
  if (!paint.dc()) return 1;
  platform::SendMessageA(window_, platform::wm::kIconEraseBkgnd,
                         reinterpret_cast<platform::WParam>(paint.dc()), 0);
  platform::Rect client;
  platform::GetClientRect(window_, &client);
  // Centres the icon. For a client 160 wide and an icon 32 wide, x = (160 - 32 + 1) / 2 = 64.
  const int x = (client.Width() - platform::GetSystemMetrics(platform::sm::kCxIcon) + 1) / 2;
  const int y = (client.Height() - platform::GetSystemMetrics(platform::sm::kCyIcon) + 1) / 2;
  platform::DrawIcon(paint.dc(), x, y, icon);
  return 1;
}

std::intptr_t UpdaterDialog::OnCtlColorStatic(platform::DeviceContext dc,
                                              platform::WindowHandle control) {
  // Any other static control returns 0 and keeps the default colours.
  if (!control || control != platform::GetDlgItem(window_, IDC_HISTORY)) return 0;
  if (dc) platform::SetBkColor(dc, platform::Rgb(255, 255, 255));
  return reinterpret_cast<std::intptr_t>(platform::GetStockObject(platform::stock::kWhiteBrush));
}

}  // namespace app
