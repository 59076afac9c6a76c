#include "system/resident_programs.h"

#include <string>

#include "install/companion_library.h"
#include "install/file_utils.h"
#include "install/os_edition.h"
#include "package/program_strings.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "resources/resource.h"

namespace sys {

namespace {

// The caption of message 106: the window's title as it is now.
std::string CurrentTitle(platform::WindowHandle window) {
  char title[256] = {};
  const int length = window ? platform::GetWindowTextA(window, title, sizeof title) : 0;
  return std::string(title, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// One start of the setup program: false when the common folder is unknown
// (nothing else may happen then); *started tells whether the program was
// started. Pauses after a successful start.
bool StartSetupProgram(bool install, const ServiceSetupNames& names, bool* started) {
  *started = false;
  install::SuiteFolderText common;
  if (!install::GetCommonFolder(&common) || common.empty()) return false;
  const std::string path = common.str() + names.program;
  // A path that would not fit the system's 259 characters names no program
  // the system could start: it counts as missing.
  if (path.size() < 260 && install::FileExists(path.c_str())) {
    const std::intptr_t result =
        platform::ShellExecuteA(nullptr, "open", path.c_str(),
                                install ? nullptr : kServiceRemoveArgument, nullptr,
                                platform::sw::kShow);
    if (result > platform::se::kLastError) {
      *started = true;
      platform::Sleep(kServiceSetupPauseMs);
    }
  }
  return true;
}

}  // namespace

int CloseLanternWindow() {
  platform::WindowHandle window = platform::FindWindowA(kLanternWindowClass, nullptr);
  if (!window) return 1;
  platform::SendMessageA(window, platform::wm::kClose, 0, 0);
  for (int wait = 0; wait < kLanternWaits; ++wait) {
    platform::Sleep(kLanternWaitMs);
    if (!platform::FindWindowA(kLanternWindowClass, nullptr)) return 0;
  }
  return -1;
}

bool ServiceExists(const char* name) {
  platform::ServiceHandle manager =
      platform::OpenSCManagerA(nullptr, nullptr, platform::kScManagerAllAccess);
  if (!manager) return false;
  platform::ServiceHandle service = platform::OpenServiceA(
      manager, name, platform::kServiceQueryStatus | platform::kServiceStop);
  return service.IsValid();
}

bool RunServiceSetup(bool install, platform::WindowHandle captionWindow,
                     const ServiceSetupNames& names) {
  if (!install::IsNtPlatform()) return false;
  bool started = false;
  if (!StartSetupProgram(install, names, &started)) return false;
  if (install) return started;

  // Each Retry repeats the whole removal (start included) as a call of its
  // own would; only this first start counts for the result.
  bool again = false;
  do {
    if (again) {
      bool retried = false;
      if (!install::IsNtPlatform() || !StartSetupProgram(false, names, &retried)) break;
    }
    int waits = 0;
    while (ServiceExists(names.service)) {
      platform::Sleep(kServiceWaitMs);
      if (++waits == kServiceWaits) break;
    }
    again = false;
    if (ServiceExists(names.service)) {
      const std::string text = package::ProgramString(IDS_APP_RUNNING);
      const std::string caption = CurrentTitle(captionWindow);
      again = platform::MessageBoxA(nullptr, text.c_str(), caption.c_str(),
                                    platform::mb::kRetryCancel | platform::mb::kIconInformation) ==
              platform::kIdRetry;
    }
  } while (again);
  return started;
}

}  // namespace sys
