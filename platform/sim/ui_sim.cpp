#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/string_table.h"
#include "platform/error.h"
#include "formats/cp932.h"
#include "platform/resources.h"
#include "platform/sim/machine.h"
#include "platform/ui.h"

namespace platform {

namespace {

sim::WindowSystem& Ws() { return sim::Current().windows; }

// Returns the template bytes of dialog templateName of the program, or null.
const std::vector<std::uint8_t>* TemplateBytes(ModuleHandle module, const char* templateName,
                                                std::vector<std::uint8_t>& storage) {
  ResourceInfo info = FindResourceA(module, templateName, MakeIntResource(rt::kDialog));
  if (!info) return nullptr;
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, info)));
  storage.assign(data, data + SizeofResource(module, info));
  return &storage;
}

WindowHandle MakeDialog(ModuleHandle module, const char* templateName, WindowHandle owner,
                        DialogProc proc, LParam param) {
  std::vector<std::uint8_t> storage;
  const auto* bytes = TemplateBytes(module, templateName, storage);
  if (!bytes) return nullptr;
  sim::Machine& m = sim::Current();
  const Word id = IsIntResource(templateName) ? ResourceIdOf(templateName) : 0;
  WindowHandle dialog = m.windows.CreateFromTemplate(m, id, *bytes, owner, proc);
  if (!dialog) return nullptr;
  if (proc) proc(dialog, wm::kInitDialog, 0, param);
  return Ws().Get(dialog) ? dialog : nullptr;
}

}  // namespace

void InitCommonControls() {}

std::intptr_t DialogBoxParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                              DialogProc proc, LParam param) {
  WindowHandle dialog = MakeDialog(module, templateName, owner, proc, param);
  if (!dialog) return -1;
  sim::Machine& m = sim::Current();
  if (sim::SimWindow* w = Ws().Get(dialog)) w->visible = true;
  const std::intptr_t result = m.windows.RunModal(m, dialog);
  m.windows.Destroy(m, dialog);
  m.Record("window", "modal dialog ended with " + std::to_string(result));
  return result;
}

WindowHandle CreateDialogParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                                DialogProc proc, LParam param) {
  return MakeDialog(module, templateName, owner, proc, param);
}

bool EndDialog(WindowHandle dialog, std::intptr_t result) {
  sim::SimWindow* w = Ws().Get(dialog);
  if (!w || !w->isDialog) return false;
  w->ended = true;
  w->result = result;
  w->visible = false;
  return true;
}

bool DestroyWindow(WindowHandle window) {
  sim::Machine& m = sim::Current();
  return m.windows.Destroy(m, window);
}

WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  sim::SimWindow* w = Ws().Child(dialog, static_cast<std::int16_t>(id & 0xFFFF));
  return w ? reinterpret_cast<WindowHandle>(w->handle) : nullptr;
}

bool SetWindowTextA(WindowHandle window, const char* text) {
  if (!Ws().Get(window)) return false;
  sim::Machine& m = sim::Current();
  m.windows.Send(m, window, wm::kSetText, 0, reinterpret_cast<LParam>(text ? text : ""));
  return true;
}

int GetWindowTextA(WindowHandle window, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const sim::SimWindow* w = Ws().Get(window);
  if (!w) {
    buffer[0] = 0;
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(w->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, w->text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

bool SetDlgItemTextA(WindowHandle dialog, int id, const char* text) {
  WindowHandle control = GetDlgItem(dialog, id);
  return control && SetWindowTextA(control, text);
}

LResult SendMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
  sim::Machine& m = sim::Current();
  return m.windows.Send(m, window, message, wParam, lParam);
}

bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
  sim::SimWindow* w = Ws().Get(window);
  if (!w) return false;
  if (w->foreign) {
    // Another program takes the message from its own queue at once.
    sim::Machine& m = sim::Current();
    m.windows.Send(m, window, message, wParam, lParam);
    return true;
  }
  Ws().queue.push_back({window, message, wParam, lParam});
  return true;
}

bool EnableWindow(WindowHandle window, bool enable) {
  sim::SimWindow* w = Ws().Get(window);
  if (!w) return false;
  const bool wasDisabled = !w->enabled;
  w->enabled = enable;
  return wasDisabled;
}

bool IsWindow(WindowHandle window) { return Ws().Get(window) != nullptr; }

WindowHandle FindWindowA(const char* className, const char* windowName) {
  // Class atoms are not modelled: only class names are looked for.
  if (!className || IsIntResource(className)) return nullptr;
  const std::string title = windowName ? windowName : "";
  return Ws().FindTopLevel(className, windowName ? &title : nullptr);
}

namespace {

// Returns the number of the program's string whose text is text, or nullopt
// when it is none of them.
std::optional<unsigned> StringIdOf(const sim::Machine& m, const std::string& text) {
  if (!m.program.IsLoaded() || text.empty()) return std::nullopt;
  const auto strings = formats::pe::ListStrings(m.program.Image());
  if (!strings) return std::nullopt;
  for (const auto& entry : *strings)
    if (formats::Utf16ToCp932(entry.text) == text) return entry.id;
  return std::nullopt;
}

}  // namespace

int MessageBoxA(WindowHandle owner, const char* text, const char* caption, unsigned style) {
  sim::Machine& m = sim::Current();
  sim::MessageBoxRecord record;
  record.timeMs = m.clock.NowMs();
  record.hasOwner = owner != nullptr;
  record.text = text ? text : "";
  // A null caption is shown as "Error" by Windows.
  record.caption = caption ? caption : "Error";
  record.style = style;
  record.stringId = StringIdOf(m, record.text);
  const sim::MessageBoxAnswer answer = m.windows.NextAnswer(style, record.stringId, record.text);
  record.answer = answer.answer;
  record.byDefault = answer.byDefault;
  m.windows.messageBoxes.push_back(record);
  std::vector<sim::EventField> fields;
  if (record.stringId) fields.push_back({"id", std::to_string(*record.stringId)});
  fields.push_back({"text", record.text});
  fields.push_back({"caption", record.caption});
  fields.push_back({"style", std::to_string(record.style)});
  fields.push_back({"answer", std::to_string(record.answer)});
  if (record.byDefault) fields.push_back({"default", "1"});
  fields.push_back({"owner", record.hasOwner ? "1" : "0"});
  m.Record(sim::event::kMessage, std::move(fields));
  return record.answer;
}

}  // namespace platform
