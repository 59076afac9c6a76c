// The dialog's side of a run: the progress reports of the engine passes, the
// one message taken per report, the run buttons and the please-wait notice.
#include <algorithm>

#include "app/updater_dialog.h"
#include "resources/resource.h"

namespace app {

int ProgressPercent(int position, int total) {
  const double divisor = total >= 1 ? total : 100;
  // Truncated toward zero; a position far outside the bar cannot overflow.
  const double percent = std::clamp(position * 100.0 / divisor, -1e9, 1e9);
  return static_cast<int>(percent);
}

int DialogProgressCallback(void* context, int position, int /*reserved*/, const char* text) {
  auto* progress = static_cast<ProgressContext*>(context);
  if (!progress || !progress->dialog) return 0;
  UpdaterDialog& dialog = *progress->dialog;
  if (text) platform::SetDlgItemTextA(dialog.window(), IDC_STATUS, text);
  return dialog.SetProgressAndPump(position, progress->total);
}

int UpdaterDialog::SetProgressAndPump(int position, int total) {
  if (window_) {
    if (platform::WindowHandle bar = platform::GetDlgItem(window_, IDC_PROGRESS))
      platform::SendMessageA(bar, platform::pbm::kSetPos,
                             static_cast<platform::WParam>(ProgressPercent(position, total)), 0);
  }
  PumpPendingMessage();
  return 1;
}

void UpdaterDialog::PumpPendingMessage() {
  if (!window_) return;
  platform::Msg msg;
  if (!platform::PeekMessageA(&msg, nullptr, 0, 0, platform::pm::kRemove)) return;
  if (platform::IsDialogMessageA(window_, &msg)) return;
  // Painting of any window of the program is done; any other message for
  // another window has left the queue and is dropped.
  if (msg.message == platform::wm::kPaint || msg.message == platform::wm::kNcPaint) {
    platform::TranslateMessage(&msg);
    platform::DispatchMessageA(&msg);
  }
}

void UpdaterDialog::EnableRunButtons(bool enable) {
  for (int id : {IDC_START, platform::kIdCancel})
    if (platform::WindowHandle button = platform::GetDlgItem(window_, id))
      platform::EnableWindow(button, enable);
}

void UpdaterDialog::OpenPleaseWait() {
  if (pleaseWait) return;
  auto notice = std::make_unique<PleaseWaitDialog>(window_);
  if (notice->Create()) pleaseWait = std::move(notice);
}

void UpdaterDialog::ClosePleaseWait() { pleaseWait.reset(); }

}  // namespace app
