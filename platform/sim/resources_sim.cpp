/*
 * Win32 resource and string calls answered from the PE image of the program module loaded in
 * sim::Current(). A resource handle is a pointer to one of the image's ResourceEntry records:
 * FindResourceA and LoadIconA hand one out, LoadResource returns it unchanged, and SizeofResource
 * and LockResource read its data. The program module is the only module served; a null module
 * handle or the program's own handle selects it, and failures report through SetLastError.
 */
#include <algorithm>
#include <cstring>

#include "formats/pe_image.h"
#include "formats/string_table.h"
#include "platform/error.h"
#include "platform/resources.h"
#include "formats/cp932.h"
#include "platform/sim/machine.h"

namespace platform {

namespace {

using formats::pe::ResourceEntry;
using formats::pe::ResourceKey;

// Turns a Win32 resource argument into a key: an integer id, "#123", or an
// ANSI name.
std::optional<ResourceKey> KeyOf(const char* p) {
  // An integer resource becomes a numeric key; anything else is converted from CP932 to UTF-16 and
  // may fail to form a key.
  if (IsIntResource(p)) return ResourceKey::FromId(ResourceIdOf(p));
  return ResourceKey::FromString(formats::Cp932ToUtf16(p));
}

// Returns the program module when module stands for it, else null.
const sim::ProgramModule* ModuleOf(ModuleHandle module) {
  const sim::ProgramModule& program = sim::Current().program;
  if (!program.IsLoaded()) return nullptr;
  // A null handle means the program itself, as with the Win32 resource calls.
  if (module != nullptr && module != program.Handle()) return nullptr;
  return &program;
}

// Error codes depend on order: unknown module gives data-not-found, a null name or type gives
// name-not-found, an unusable type key or no entry of that type gives type-not-found, and anything
// else missing gives name-not-found.
const ResourceEntry* Lookup(ModuleHandle module, const char* name, const char* type) {
  const sim::ProgramModule* program = ModuleOf(module);
  if (!program) {
    SetLastError(err::kResourceDataNotFound);
    return nullptr;
  }
  if (!name || !type) {
    SetLastError(err::kResourceNameNotFound);
    return nullptr;
  }
  auto typeKey = KeyOf(type);
  auto nameKey = KeyOf(name);
  if (!typeKey) {
    SetLastError(err::kResourceTypeNotFound);
    return nullptr;
  }
  const auto& all = program->Image().resources();
  // Checked on its own so that a missing type and a missing name under a present type report
  // different errors.
  if (std::none_of(all.begin(), all.end(), [&](const ResourceEntry& e) { return e.type.Matches(*typeKey); })) {
    SetLastError(err::kResourceTypeNotFound);
    return nullptr;
  }
  const ResourceEntry* found = nameKey ? program->Image().Find(*typeKey, *nameKey) : nullptr;
  if (!found) SetLastError(err::kResourceNameNotFound);
  return found;
}

}  // namespace

ModuleHandle GetModuleHandleA(const char* name) {
  // Only a null name, meaning the program itself, is known; every named module fails.
  if (name == nullptr) return sim::Current().program.Handle();
  SetLastError(err::kModNotFound);
  return nullptr;
}

ResourceInfo FindResourceA(ModuleHandle module, const char* name, const char* type) {
  return const_cast<ResourceEntry*>(Lookup(module, name, type));
}

Dword SizeofResource(ModuleHandle module, ResourceInfo info) {
  // A handle from another module size 0, the same as a null handle.
  if (!info || !ModuleOf(module)) return 0;
  return static_cast<Dword>(static_cast<const ResourceEntry*>(info)->data.size());
}

ResourceData LoadResource(ModuleHandle module, ResourceInfo info) {
  if (!info || !ModuleOf(module)) return nullptr;
  return info;
}

const void* LockResource(ResourceData data) {
  if (!data) return nullptr;
  return static_cast<const ResourceEntry*>(data)->data.data();
}

IconHandle LoadIconA(ModuleHandle module, const char* name) {
  const ResourceEntry* e = Lookup(module, name, MakeIntResource(rt::kGroupIcon));
  return const_cast<ResourceEntry*>(e);
}

int LoadStringA(ModuleHandle module, unsigned id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const sim::ProgramModule* program = ModuleOf(module);
  std::optional<std::u16string> text;
  // Ids above 0xFFFF cannot be string ids and are treated as missing, as is a call with no program
  // module.
  if (program && id <= 0xFFFF) text = formats::pe::FindString(program->Image(), static_cast<Word>(id));
  // An empty string counts as missing, and the buffer is still left empty.
  if (!text || text->empty()) {
    buffer[0] = 0;
    SetLastError(err::kResourceNameNotFound);
    return 0;
  }
  const std::string ansi = formats::Utf16ToCp932(*text);
  // Truncates to leave room for the terminator: with size 5 and an 8-byte text, 4 bytes are copied
  // and 4 is returned.
  std::size_t n = std::min<std::size_t>(ansi.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, ansi.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace platform
