#include "app/updater_app.h"

#include "app/updater_dialog.h"
#include "platform/program.h"
#include "platform/ui.h"

namespace app {

UpdaterApp theApp;

bool UpdaterApp::StartUp() {
  // Dialogs host the progress bar, a common control; the three-dimensional
  // look of the standard controls is the system's own on every supported
  // Windows, so nothing else is switched on.
  platform::InitCommonControls();
  UpdaterDialog dialog;
  dialog.DoModal();
  return false;
}

}  // namespace app

int platform::ProgramMain() {
  app::theApp.StartUp();
  return 0;
}
