/*
 * Turns the registry and file changes a program makes into transcript events: each Record function
 * builds its list of named fields and hands it to Machine::Record under event::kRegistry or
 * event::kFile. Key text is built from the registry's own spelling of the path, and value data
 * goes through RegistryDataText, which picks a string, decimal or hex form.
 */
#include "platform/sim/change_log.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/sim/machine.h"

namespace platform::sim {

namespace {

// The key as people read it: its root's name, and the path spelled as the
// registry keeps it.
std::string KeyText(const Machine& machine, RootKey root, std::string_view path) {
  // An empty path gives the root's name alone, with no trailing backslash.
  std::string text(RootKeyName(root));
  if (!path.empty()) {
    text += '\\';
    text += machine.registry.Spelling(root, path);
  }
  return text;
}

// Two lowercase hex digits per byte, comma-separated: "\x01\xff" gives "01,ff", and empty data
// gives "". byte holds two digits plus the terminator.
std::string Hex(std::string_view data) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
    if (i) out += ',';
    out += byte;
  }
  return out;
}

}  // namespace

std::string RegistryTypeName(Dword type) {
  switch (type) {
    case kRegNone: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case kRegDwordBigEndian: return "REG_DWORD_BIG_ENDIAN";
    case kRegLink: return "REG_LINK";
    case kRegMultiSz: return "REG_MULTI_SZ";
    case kRegQword: return "REG_QWORD";
    default: return std::to_string(type);
  }
}

std::string RegistryDataText(Dword type, std::string_view data) {
  // With no zero byte, find returns npos and substr keeps the whole data.
  if (type == kRegSz || type == kRegExpandSz) return std::string(data.substr(0, data.find('\0')));
  // A REG_DWORD or REG_QWORD of any other size falls through to the hex form.
  if ((type == kRegDword && data.size() == 4) || (type == kRegQword && data.size() == 8)) {
    std::uint64_t v = 0;  // little-endian, as Windows stores it
    // Reads from the last byte to the first, so the last byte ends up highest: bytes 01 00 00 00
    // give 1.
    for (std::size_t i = data.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(data[i]);
    return std::to_string(v);
  }
  return Hex(data);
}

void RecordKeyCreated(Machine& machine, RootKey root, std::string_view path) {
  machine.Record(event::kRegistry, {{"key", KeyText(machine, root, path)}, {"created", "1"}});
}

void RecordKeyDeleted(Machine& machine, RootKey root, std::string_view path) {
  machine.Record(event::kRegistry, {{"key", KeyText(machine, root, path)}, {"deleted", "1"}});
}

void RecordValueSet(Machine& machine, RootKey root, std::string_view path, std::string_view name,
                    Dword type, std::string_view data) {
  machine.Record(event::kRegistry, {{"key", KeyText(machine, root, path)},
                                    {"value", std::string(name)},
                                    {"type", RegistryTypeName(type)},
                                    {"data", RegistryDataText(type, data)}});
}

void RecordValueDeleted(Machine& machine, RootKey root, std::string_view path, std::string_view name) {
  machine.Record(event::kRegistry,
                 {{"key", KeyText(machine, root, path)}, {"value", std::string(name)}, {"deleted", "1"}});
}

void RecordFileChange(Machine& machine, std::string_view path, std::vector<EventField> what) {
  // path always comes first, followed by the caller's fields in their order, moved rather than
  // copied.
  std::vector<EventField> fields;
  fields.reserve(what.size() + 1);
  fields.emplace_back("path", std::string(path));
  for (EventField& f : what) fields.push_back(std::move(f));
  machine.Record(event::kFile, std::move(fields));
}

}  // namespace platform::sim
