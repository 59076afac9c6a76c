/*
 * Serves the process-level platform calls (last error, command line, sleeping, tick count) from
 * the current simulated machine.
 */
#include "platform/error.h"
#include "platform/process.h"
#include "platform/sim/machine.h"

namespace platform {

Dword GetLastError() { return sim::Current().lastError; }
void SetLastError(Dword code) { sim::Current().lastError = code; }

const char* GetCommandLineA() { return sim::Current().commandLine.c_str(); }

void Sleep(Dword ms) {
  sim::Machine& m = sim::Current();
  m.Record(sim::event::kWait, {{"ms", std::to_string(ms)}});
  m.PassTime(ms);
}

// The clock's milliseconds plus a fixed offset, cut to 32 bits.
Dword GetTickCount() { return static_cast<Dword>(sim::Current().clock.NowMs() + 60000); }

}  // namespace platform
