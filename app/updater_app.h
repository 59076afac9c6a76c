// The application object: start-up shows the updater dialog modally, and the
// process ends when the dialog ends.
#pragma once

namespace app {

class UpdaterApp {
 public:
  // Enables the common controls, runs the updater dialog modally until it
  // ends, and returns false so that the process ends.
  bool StartUp();
};

// The one application object of the process.
extern UpdaterApp theApp;

}  // namespace app
