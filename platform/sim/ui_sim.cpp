/*
 * Implements the program's window, dialog, painting and message-box calls on the simulated
 * machine's window system, which each call reaches through sim::Current(). A dialog is made by
 * reading its template resource, building its windows with WindowSystem::CreateFromTemplate and
 * sending WM_INITDIALOG before the handle is returned. A modal dialog then runs the window
 * system's loop until EndDialog marks it ended, and is destroyed afterwards. Posted messages wait
 * in the window system's queue, which PeekMessageA, IsDialogMessageA and DispatchMessageA drain.
 * Message boxes show nothing: each takes its answer from the script through NextAnswer and is kept
 * and written to the transcript as a message event.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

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
  // The template is looked up as RT_DIALOG in module; a name that is not found gives null, and so
  // no dialog.
  ResourceInfo info = FindResourceA(module, templateName, MakeIntResource(rt::kDialog));
  if (!info) return nullptr;
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, info)));
  // The bytes are copied into the caller's storage, so the returned pointer is good for as long as
  // storage lives.
  storage.assign(data, data + SizeofResource(module, info));
  return &storage;
}

WindowHandle MakeDialog(ModuleHandle module, const char* templateName, WindowHandle owner,
                        DialogProc proc, LParam param) {
  std::vector<std::uint8_t> storage;
  const auto* bytes = TemplateBytes(module, templateName, storage);
  if (!bytes) return nullptr;
  sim::Machine& m = sim::Current();
  // Only a numeric template name gives the dialog a template number; a dialog named by a string is
  // recorded as dialog 0 in its events.
  const Word id = IsIntResource(templateName) ? ResourceIdOf(templateName) : 0;
  WindowHandle dialog = m.windows.CreateFromTemplate(m, id, *bytes, owner, proc);
  if (!dialog) return nullptr;
  // WM_INITDIALOG goes straight to the procedure after all the controls exist, with param as its
  // lParam; what it returns is not used.
  if (proc) proc(dialog, wm::kInitDialog, 0, param);
  // The procedure may have destroyed the dialog during WM_INITDIALOG; the caller then gets null
  // rather than a handle to nothing.
  return Ws().Get(dialog) ? dialog : nullptr;
}

}  // namespace

// Nothing needs registering: progress bars are recognised by their class name when a template is
// parsed.
void InitCommonControls() {}

std::intptr_t DialogBoxParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                              DialogProc proc, LParam param) {
  WindowHandle dialog = MakeDialog(module, templateName, owner, proc, param);
  // -1 is the result when the template is missing, cannot be parsed, or the dialog is destroyed
  // during WM_INITDIALOG.
  if (!dialog) return -1;
  sim::Machine& m = sim::Current();
  // A modal dialog is shown even when its template lacks WS_VISIBLE; the dialog and its visible
  // controls are then marked for painting.
  if (sim::SimWindow* w = Ws().Get(dialog); w && !w->visible) {
    w->visible = true;
    Ws().Invalidate(dialog, true);
  }
  // RunModal returns once EndDialog has marked the dialog ended, or -1 when it is gone; it is
  // destroyed only after that, so its WM_DESTROY comes after the result is known.
  const std::intptr_t result = m.windows.RunModal(m, dialog);
  m.windows.Destroy(m, dialog);
  return result;
}

WindowHandle CreateDialogParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                                DialogProc proc, LParam param) {
  return MakeDialog(module, templateName, owner, proc, param);
}

bool EndDialog(WindowHandle dialog, std::intptr_t result) {
  sim::SimWindow* w = Ws().Get(dialog);
  if (!w || !w->isDialog) return false;
  // Only the first call records an event, but a later call still overwrites result, so the last
  // result given is the one RunModal returns.
  if (!w->ended)
    sim::Current().Record(sim::event::kDialog, {{"dialog", std::to_string(w->templateId)},
                                                {"action", "ended"},
                                                {"result", std::to_string(result)}});
  w->ended = true;
  w->result = result;
  // Hiding the ended dialog stops it from being painted or counted as visible.
  w->visible = false;
  return true;
}

bool DestroyWindow(WindowHandle window) {
  sim::Machine& m = sim::Current();
  return m.windows.Destroy(m, window);
}

WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  // Only the low 16 bits of id are compared, as control ids were stored; -1 and 0xFFFF find the
  // same control.
  sim::SimWindow* w = Ws().Child(dialog, static_cast<std::int16_t>(id & 0xFFFF));
  return w ? reinterpret_cast<WindowHandle>(w->handle) : nullptr;
}

bool SetWindowTextA(WindowHandle window, const char* text) {
  if (!Ws().Get(window)) return false;
  sim::Machine& m = sim::Current();
  // The text goes through WM_SETTEXT so that a dialog's procedure sees it first and the change is
  // recorded and repainted; a null text is set as the empty string.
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
  // The copy is cut to size-1 bytes so the terminator always fits; for example "Setup" with size 4
  // gives "Set" and returns 3.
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
  // The program's own windows get the message queued, stamped with virtual time, and delivered
  // later through Peek; only posts to dialogs are recorded.
  Msg msg;
  msg.window = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<Dword>(sim::Current().clock.NowMs());
  Ws().queue.push_back(msg);
  Ws().RecordPosted(sim::Current(), window, message);
  return true;
}

bool EnableWindow(WindowHandle window, bool enable) {
  sim::Machine& m = sim::Current();
  return m.windows.Enable(m, window, enable);
}

bool ShowWindow(WindowHandle window, int command) {
  sim::SimWindow* w = Ws().Get(window);
  if (!w) return false;
  const bool wasVisible = w->visible;
  const bool wasMinimized = w->minimized;
  switch (command) {
    case sw::kHide:
      w->visible = false;
      break;
    case sw::kMinimize:
    case sw::kShowMinimized:
      w->visible = true;
      w->minimized = true;
      break;
    case sw::kShowNormal:
    case sw::kRestore:
      w->visible = true;
      w->minimized = false;
      break;
    default:  // SW_SHOW and the rest: shown as it is
      w->visible = true;
      break;
  }
  // Painting is requested only when the window became visible or moved between minimised and
  // restored; a dialog brings its visible controls along.
  if (w->visible && (!wasVisible || wasMinimized != w->minimized))
    Ws().Invalidate(window, w->isDialog);
  // The result is the earlier visibility, not success.
  return wasVisible;
}

bool UpdateWindow(WindowHandle window) {
  if (!Ws().Get(window)) return false;
  sim::Machine& m = sim::Current();
  m.windows.PaintNow(m, window);
  return true;
}

bool IsIconic(WindowHandle window) {
  const sim::SimWindow* w = Ws().Get(window);
  return w && w->minimized;
}

bool IsWindowVisible(WindowHandle window) {
  const sim::SimWindow* w = Ws().Get(window);
  if (!w || !w->visible) return false;
  // A control counts as visible only while its dialog is; dialogs and other programs' windows
  // stand on their own.
  if (w->isDialog || w->foreign) return true;
  const sim::SimWindow* dialog = Ws().Get(reinterpret_cast<WindowHandle>(w->parent));
  return dialog && dialog->visible;
}

bool IsWindowEnabled(WindowHandle window) {
  const sim::SimWindow* w = Ws().Get(window);
  return w && w->enabled;
}

LParam SetWindowLongPtrA(WindowHandle window, int index, LParam value) {
  sim::SimWindow* w = Ws().Get(window);
  // Only GWLP_USERDATA is kept, and other programs' windows have none; failures return 0 with the
  // last error set, and success clears the error so that a stored 0 can be told apart from
  // failure.
  if (!w || w->foreign) {
    SetLastError(err::kInvalidWindowHandle);
    return 0;
  }
  if (index != gwlp::kUserData) {
    SetLastError(err::kInvalidIndex);
    return 0;
  }
  SetLastError(err::kSuccess);
  return std::exchange(w->userData, value);
}

LParam GetWindowLongPtrA(WindowHandle window, int index) {
  const sim::SimWindow* w = Ws().Get(window);
  if (!w || w->foreign) {
    SetLastError(err::kInvalidWindowHandle);
    return 0;
  }
  if (index != gwlp::kUserData) {
    SetLastError(err::kInvalidIndex);
    return 0;
  }
  return w->userData;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
  const sim::SimWindow* w = Ws().Get(window);
  if (!w || !rect) return false;
  *rect = w->minimized ? Rect{0, 0, 0, 0} : Ws().ClientRect(*w);
  return true;
}

bool PeekMessageA(Msg* msg, WindowHandle window, unsigned first, unsigned last, unsigned remove) {
  if (!msg) return false;
  sim::Machine& m = sim::Current();
  // Of the flags only PM_REMOVE is looked at.
  return m.windows.Peek(m, msg, window, first, last, (remove & pm::kRemove) != 0);
}

bool IsDialogMessageA(WindowHandle dialog, Msg* msg) {
  if (!msg) return false;
  sim::Machine& m = sim::Current();
  return m.windows.DialogMessage(m, dialog, *msg);
}

bool TranslateMessage(const Msg* msg) {
  // Character messages are not modelled: nothing in the program reads them.
  return msg && msg->message == wm::kKeyDown;
}

LResult DispatchMessageA(const Msg* msg) {
  if (!msg || !Ws().Get(msg->window)) return 0;
  sim::Machine& m = sim::Current();
  if (msg->message == wm::kPaint) {
    // WM_PAINT of a control paints it; of a dialog goes to its procedure.
    m.windows.PaintOne(m, msg->window);
    return 0;
  }
  return m.windows.Send(m, msg->window, msg->message, msg->wParam, msg->lParam);
}

DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint) {
  sim::SimWindow* w = Ws().Get(window);
  if (!w || !paint) return nullptr;
  // Clearing needsPaint here is what stops Peek from making WM_PAINT for this window again.
  w->needsPaint = false;
  // Each BeginPaint opens a new device context, which EndPaint closes; the paint counts only at
  // EndPaint.
  paint->dc = Ws().OpenDc(w->handle);
  paint->erase = true;
  GetClientRect(window, &paint->paint);
  return paint->dc;
}

bool EndPaint(WindowHandle window, const PaintStruct* paint) {
  sim::SimWindow* w = Ws().Get(window);
  // A paint struct whose context was already closed fails, so a second EndPaint neither counts nor
  // closes anything.
  if (!w || !paint || !Ws().Dc(paint->dc)) return false;
  ++w->paints;
  Ws().CloseDc(paint->dc);
  return true;
}

ColorRef SetBkColor(DeviceContext dc, ColorRef color) {
  sim::SimDc* state = Ws().Dc(dc);
  if (!state) return kClrInvalid;
  // Returns the earlier background colour; an unknown context gives CLR_INVALID.
  return std::exchange(state->bkColor, color);
}

GdiObject GetStockObject(int which) { return sim::StockObject(which); }

bool DrawIcon(DeviceContext dc, int x, int y, IconHandle icon) {
  const sim::SimDc* state = Ws().Dc(dc);
  if (!state || !icon) return false;
  sim::SimWindow* w = Ws().Get(reinterpret_cast<WindowHandle>(state->window));
  if (!w) return false;
  // Only the last icon drawn on the window is kept, with its position.
  w->drawnIcon = sim::SimWindow::DrawnIcon{icon, x, y};
  return true;
}

int GetSystemMetrics(int which) {
  switch (which) {
    // Only the icon size is modelled; every other metric is 0.
    case sm::kCxIcon:
    case sm::kCyIcon:
      return sim::kIconSize;
    default:
      return 0;
  }
}

CursorHandle LoadCursorA(ModuleHandle module, const char* name) {
  // The program carries no cursors; the system's are tokens of their ids.
  if (module || !IsIntResource(name)) return nullptr;
  const Word id = ResourceIdOf(name);
  if (id < idc::kArrow || id > 32651) return nullptr;  // IDC_ARROW .. IDC_HELP
  // The handle is a fixed base plus the id, so each id always gives the same handle, distinct from
  // the others.
  return reinterpret_cast<CursorHandle>(std::uintptr_t{0x00C00000} + id);
}

// Returns the cursor set before.
CursorHandle SetCursor(CursorHandle cursor) { return std::exchange(Ws().cursor, cursor); }

bool IsWindow(WindowHandle window) { return Ws().Get(window) != nullptr; }

WindowHandle FindWindowA(const char* className, const char* windowName) {
  // Class atoms are not modelled: only class names are looked for.
  if (!className || IsIntResource(className)) return nullptr;
  const std::string title = windowName ? windowName : "";
  // A null windowName matches any title, while an empty string is a title to match.
  return Ws().FindTopLevel(className, windowName ? &title : nullptr);
}

namespace {

// Returns the number of the program's string whose text is text, or nullopt
// when it is none of them.
std::optional<unsigned> StringIdOf(const sim::Machine& m, const std::string& text) {
  // An empty text is never taken for a string of the program, and no string number is looked for
  // before the program is loaded.
  if (!m.program.IsLoaded() || text.empty()) return std::nullopt;
  // The string table is listed again on each call, and each entry is converted from UTF-16 to the
  // ANSI code page before comparing; the first match wins.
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
  // The string number lets a script answer a particular box by id, ahead of the answers given in
  // order.
  record.stringId = StringIdOf(m, record.text);
  const sim::MessageBoxAnswer answer = m.windows.NextAnswer(style, record.stringId, record.text);
  record.answer = answer.answer;
  record.byDefault = answer.byDefault;
  // Every box is kept in messageBoxes as well as written to the transcript.
  m.windows.messageBoxes.push_back(record);
  std::vector<sim::EventField> fields;
  // The id field is left out when the text is none of the program's strings.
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
