// The machine's transcript: what happened on the simulated machine, in order,
// as typed events with named fields, so that a person can read it and a tool
// can print it as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim {

// The kinds of event that the simulation records. Each kind has its fields:
//   message   id (string number, when the text is one of the program's
//             strings), text, caption, style, answer, default ("1" when the
//             answer was the box's default rather than a scripted one), owner
//   wait      ms
//   start     program, parameters, result
//   registry  key, value, type, data | deleted ("1"); a key made or deleted:
//             key and created ("1") | deleted ("1") (see change_log.h)
//   file      path, and one of replaced (with time), skipped or failed (with
//             why); the program's own changes: created, deleted, movedTo,
//             attributes, or the times set (see change_log.h)
//   window    class, title, action (opened, close requested, close ignored,
//             closed) for other programs' windows; detail for the program's own
//   service   name, action (installed, removed), binary
//   library   library, call (DllRegisterServer, DllUnregisterServer), result
//   privilege privilege, enabled ("1", "0", "removed"), result (ok, not held)
//   restart   action (requested: flags, reason, result; restarting;
//             updater starts: commandLine)
//   dialog    the program's own dialogs: dialog (template number), and
//             action (opened with title, closed, ended with result), or
//             title (a new title), or posted (a message posted to it:
//             WM_CLOSE or its number); for a control also control (its id)
//             and one of enabled ("1", "0"), text (the new text; bytes, the
//             length, for a multi-line edit box) or percent (a progress
//             bar's new position, in percent of its range)
//   user      what the scripted user did: click (a control id) or message
//             (WM_CLOSE, ...); detail for other notes
namespace event {
inline constexpr const char* kMessage = "message";
inline constexpr const char* kWait = "wait";
inline constexpr const char* kStart = "start";
inline constexpr const char* kRegistry = "registry";
inline constexpr const char* kFile = "file";
inline constexpr const char* kWindow = "window";
inline constexpr const char* kService = "service";
inline constexpr const char* kUser = "user";
inline constexpr const char* kDialog = "dialog";
inline constexpr const char* kLibrary = "library";
inline constexpr const char* kRestart = "restart";
inline constexpr const char* kPrivilege = "privilege";
}  // namespace event

// One named field of an event; values are in the machine's ANSI code page.
using EventField = std::pair<std::string, std::string>;

// One event of the transcript, with its virtual time.
struct Event {
  std::uint64_t timeMs = 0;
  std::string kind;
  std::vector<EventField> fields;  // in the order they were given

  // Returns the value of field name, or null when the event has none.
  const std::string* Field(const std::string& name) const {
    for (const auto& f : fields)
      if (f.first == name) return &f.second;
    return nullptr;
  }
  // Returns the value of field name, or "" when the event has none.
  std::string Get(const std::string& name) const {
    const std::string* v = Field(name);
    return v ? *v : std::string();
  }
  // Returns "name=value name=value ..." for people (and for tests that look
  // for a phrase).
  std::string Text() const {
    std::string out;
    for (const auto& f : fields) {
      if (!out.empty()) out += ' ';
      out += f.first;
      out += '=';
      out += f.second;
    }
    return out;
  }
};

}  // namespace platform::sim
