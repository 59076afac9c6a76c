// kernel32's two Wow64 functions, looked up at run time because older
// systems lack them, and the scope that switches the 64-bit file-system
// redirection off around work in the 64-bit system folder.
#pragma once

#include "platform/library.h"
#include "platform/system_info.h"

namespace install {

// One short-lived holder of a library that offers "IsWow64Process" and
// "Wow64EnableWow64FsRedirection": either the library and both functions
// are held, or nothing is.
class Wow64Api {
 public:
  Wow64Api() = default;
  ~Wow64Api() { Unload(); }
  Wow64Api(const Wow64Api&) = delete;
  Wow64Api& operator=(const Wow64Api&) = delete;

  // Unloads what is held, then loads the library at path (with its folder as
  // the current directory while it loads) and keeps it only when it offers
  // both functions. Returns the held module, or null (also for a null path).
  platform::ModuleHandle Load(const char* path);
  // Stores in *wow64 whether process runs under Wow64; false when nothing is
  // loaded, wow64 is null or the call fails.
  bool QueryIsWow64(platform::RawHandle process, int* wow64) const;
  // Switches the calling thread's file-system redirection on or off; false
  // when nothing is loaded or the system refuses (a 32-bit system).
  bool SetFsRedirection(bool enable) const;
  // Releases the library and forgets both functions.
  void Unload();
  // true when the library and both functions are held.
  bool IsLoaded() const { return library_.IsValid(); }
  // Returns the held "Wow64EnableWow64FsRedirection", or null.
  platform::Wow64EnableWow64FsRedirectionFn RedirectionSwitch() const { return enableRedirection_; }

 private:
  platform::LibraryHandle library_;
  platform::IsWow64ProcessFn isWow64Process_ = nullptr;
  platform::Wow64EnableWow64FsRedirectionFn enableRedirection_ = nullptr;
};

// Switches the file-system redirection off for its lifetime and on again
// when it ends. Scopes nest: one opened inside another leaves the switching
// to the outermost, so redirection stays off until that one ends. A library
// loaded while a scope is open (the expansion library, the suite's
// libraries) is loaded with redirection on for that moment
// (platform::RedirectionOnForLoading), so that it comes from the program's
// own system folder and not the 64-bit one. On a system without the Wow64
// functions, or a 32-bit one, it changes nothing and the work inside runs as
// it would anyway. Open and close it on the thread that does the work:
// redirection is per thread.
class RedirectionScope {
 public:
  RedirectionScope();
  ~RedirectionScope();
  RedirectionScope(const RedirectionScope&) = delete;
  RedirectionScope& operator=(const RedirectionScope&) = delete;

  // true when redirection is off while this scope lives (switched off by it,
  // or by a scope around it).
  bool Active() const { return active_; }

 private:
  Wow64Api api_;  // held by the outermost scope only
  bool active_ = false;
};

}  // namespace install
