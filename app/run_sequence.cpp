// One update run: the Start handler prepares the machine and looks for files
// in use, and RunUpdate carries the run from the removal of the autostart
// value to the restart question. The order of the steps, the pauses between
// them and the messages with their styles are the run's contract; tests on
// the simulated machine assert them wait by wait.
#include <memory>
#include <string>

#include "app/run_mode.h"
#include "app/updater_dialog.h"
#include "install/product_location.h"
#include "install/update_engine.h"
#include "package/program_strings.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "resources/resource.h"
#include "system/applicability.h"
#include "system/engine_services.h"

namespace app {

namespace {

// The title buffer of the run (so at most 254 bytes of title).
constexpr int kTitleBufferSize = 255;
// Below this many free bytes on the product's volume the run does not start.
constexpr double kMinimumFreeBytes = 1e8;

constexpr unsigned kInformation = platform::mb::kOk | platform::mb::kIconInformation;
constexpr unsigned kExclamation = platform::mb::kOk | platform::mb::kIconExclamation;

// The dialog's title as the run reads it when it starts.
std::string DialogTitle(platform::WindowHandle window) {
  char buffer[kTitleBufferSize] = {};
  platform::GetWindowTextA(window, buffer, kTitleBufferSize);
  return buffer;
}

// A new engine with the dialog as owner of its messages and its title as
// their caption.
std::unique_ptr<install::UpdateEngine> MakeEngine(platform::WindowHandle owner,
                                                  const std::string& title) {
  auto engine = std::make_unique<install::UpdateEngine>(sys::ProductEngineServices());
  engine->ownerWindow = owner;
  engine->messageCaption.Assign(title);
  return engine;
}

}  // namespace

void UpdaterDialog::ShowRunMessage(unsigned id, const std::string& caption, unsigned style) {
  platform::MessageBoxA(window_, package::ProgramString(id).c_str(), caption.c_str(), style);
}

void UpdaterDialog::PrepareProgress(install::UpdateEngine& engine) {
  progress.dialog = this;
  progress.total = engine.CountFilesToInstall();
}

void UpdaterDialog::OnStartClicked() {
  const std::string title = DialogTitle(window_);
  std::string folder;
  if (!install::FindInstallFolder(&folder)) {
    ShowRunMessage(IDS_NOT_INSTALLED, title, kInformation);
    return;
  }
  // A volume that cannot be measured does not stop the run.
  bool measured = false;
  const double freeBytes = install::GetFreeDiskSpace(folder.c_str(), &measured);
  if (measured && freeBytes < kMinimumFreeBytes) {
    ShowRunMessage(IDS_DISK_FULL, title, kInformation);
    return;
  }
  std::unique_ptr<install::UpdateEngine> engine = MakeEngine(window_, title);
  if (!engine->LoadUpdateList()) return;

  OpenPleaseWait();
  EnableRunButtons(false);
  CloseLanternWindow();
  RunServiceSetup(false);
  platform::Sleep(300);

  if (GetRunMode() == RunMode::Resume || sys::PrecheckInstall(*engine) == sys::kPrecheckClear) {
    RunUpdate();
  } else if (sys::CheckApplicability(*engine, false)) {
    // Every group could be updated, so what the precheck objected to is a
    // file in use.
    ClosePleaseWait();
    ShowRunMessage(IDS_FILES_IN_USE, package::ProgramString(IDS_TITLE), kExclamation);
    RunServiceSetup(true);
  } else {
    // The check has said why itself. The service removed above is installed
    // again here too, so that no refusal leaves the suite without it.
    ClosePleaseWait();
    RunServiceSetup(true);
  }
  // Also after a run that asked for a restart: the dialog closes anyway.
  EnableRunButtons(true);
}

void UpdaterDialog::RunUpdate() {
  if (!window_) return;
  const std::string title = DialogTitle(window_);
  const bool resume = GetRunMode() == RunMode::Resume;
  bool unregisterDone = false;
  bool filesReplaced = false;
  bool rebootStarted = false;

  EnableRunButtons(false);
  ClearAutoRunEntry();
  std::string folder;
  if (!install::FindInstallFolder(&folder)) {
    ClosePleaseWait();
    ShowRunMessage(IDS_NOTHING_TO_UPDATE, title, kInformation);
  } else {
    std::unique_ptr<install::UpdateEngine> engine = MakeEngine(window_, title);
    engine->unattended = resume ? 1 : 0;
    platform::Sleep(2000);
    platform::Sleep(300);
    platform::Sleep(300);
    RunServiceSetup(false);
    platform::Sleep(500);
    platform::Sleep(300);
    if (engine->LoadUpdateList()) {
      platform::Sleep(300);
      platform::Sleep(300);
      platform::Sleep(300);
      ClosePleaseWait();
      if (!sys::CheckApplicability(*engine, true)) {
        // After No to the same-version question the user knows already.
        if (engine->lastVerdict != static_cast<std::int32_t>(install::GroupVerdict::UserDeclined))
          ShowRunMessage(IDS_NOTHING_TO_UPDATE, title, kInformation);
      } else {
        if (!resume) {
          // Components are unregistered before their files change.
          PrepareProgress(*engine);
          engine->RunRegistrationPass(false, &progress, &DialogProgressCallback, IDS_PROCESSING_FILE);
          unregisterDone = true;
        }
        CloseLanternWindow();
        platform::Sleep(300);
        if (CloseLanternWindow() != -1) {
          PrepareProgress(*engine);
          filesReplaced = engine->InstallAll(&progress, &DialogProgressCallback) > 0;
        }
      }
    }
    // A list that did not load has no group, and this pass does nothing.
    if (unregisterDone || resume) {
      PrepareProgress(*engine);
      engine->RunRegistrationPass(true, &progress, &DialogProgressCallback, IDS_PROCESSING_FILE);
    }
    engine->ClearList();
    platform::SetDlgItemTextA(window_, IDC_STATUS, "");
    if (filesReplaced) {
      WriteUninstallEntry();
      RunServiceSetup(true);
      platform::Sleep(500);
      rebootStarted = OfferRestart();
      // The dialog closes when control returns to its loop, after either answer.
      platform::PostMessageA(window_, platform::wm::kClose, 0, 0);
    } else {
      RunServiceSetup(true);
    }
    engine.reset();
    ClosePleaseWait();
  }
  if (!rebootStarted) {
    EnableRunButtons(true);
    if (platform::WindowHandle bar = platform::GetDlgItem(window_, IDC_PROGRESS))
      platform::SendMessageA(bar, platform::pbm::kSetPos, 0, 0);
  }
}

}  // namespace app
