// The program's own record of the 64-bit file-system redirection on the
// calling thread: how many scopes have asked for it to be off, and the
// switch the outermost of them used. Scopes nest by it (only the outermost
// one switches), and a library that is loaded while redirection is off is
// loaded with it on for that moment: the system looks for a library in the
// system folder, and with redirection off that is the 64-bit one, whose
// libraries a 32-bit program cannot load.
#pragma once

#include "platform/system_info.h"

namespace platform {

// The calling thread's redirection as the program has changed it.
struct RedirectionRecord {
  int depth = 0;  // scopes open now that want redirection off
  // The switch that turned it off (kernel32's "Wow64EnableWow64FsRedirection",
  // held loaded by the outermost scope); null while redirection is on.
  Wow64EnableWow64FsRedirectionFn switchedOffBy = nullptr;
};

// Returns the calling thread's record (redirection is a per-thread setting).
inline RedirectionRecord& ThreadRedirection() {
  thread_local RedirectionRecord record;
  return record;
}

// While it lives, file-system redirection that a scope switched off is on
// again, so that a library loaded meanwhile comes from the program's own
// (32-bit) system folder; when it ends, redirection is off again. Where no
// scope has redirection off it changes nothing.
class RedirectionOnForLoading {
 public:
  RedirectionOnForLoading() : switch_(ThreadRedirection().switchedOffBy) {
    if (switch_) restore_ = switch_(1) != 0;
  }
  ~RedirectionOnForLoading() {
    if (restore_) switch_(0);
  }
  RedirectionOnForLoading(const RedirectionOnForLoading&) = delete;
  RedirectionOnForLoading& operator=(const RedirectionOnForLoading&) = delete;

 private:
  Wow64EnableWow64FsRedirectionFn switch_;
  bool restore_ = false;
};

}  // namespace platform
