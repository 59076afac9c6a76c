#include "platform/sim/window_system.h"

#include <algorithm>

#include "formats/dialog_template.h"
#include "formats/cp932.h"
#include "formats/name_fold.h"
#include "platform/sim/machine.h"

namespace platform::sim {

namespace {

constexpr Dword kWsVisible = 0x10000000u;
constexpr Dword kWsDisabled = 0x08000000u;

WindowHandle AsHandle(std::uintptr_t h) { return reinterpret_cast<WindowHandle>(h); }

// Returns the registered spelling of a control's window class. Class names
// are case-insensitive, and resource compilers may store them upper-cased.
std::string ClassOf(const formats::pe::NameOrOrdinal& cls) {
  using Kind = formats::pe::NameOrOrdinal::Kind;
  if (cls.kind == Kind::kOrdinal) {
    const char* name = formats::pe::ControlClassName(cls.ordinal);
    return name ? name : "#" + std::to_string(cls.ordinal);
  }
  if (cls.kind != Kind::kString) return "#32770";
  const std::string name = formats::Utf16ToCp932(cls.text);
  for (const char* known : {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox",
                            "msctls_progress32"})
    if (formats::SameName(name, known)) return known;
  return name;
}

}  // namespace

SimWindow* WindowSystem::Get(WindowHandle window) {
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(window));
  return it == windows_.end() ? nullptr : &it->second;
}

const SimWindow* WindowSystem::Get(WindowHandle window) const {
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(window));
  return it == windows_.end() ? nullptr : &it->second;
}

SimWindow* WindowSystem::Child(WindowHandle dialog, int id) {
  const auto parent = reinterpret_cast<std::uintptr_t>(dialog);
  for (auto& [h, w] : windows_)
    if (w.parent == parent && !w.isDialog && w.id == id) return &w;
  return nullptr;
}

std::vector<const SimWindow*> WindowSystem::All() const {
  std::vector<const SimWindow*> out;
  for (const auto& [h, w] : windows_) out.push_back(&w);
  return out;
}

WindowHandle WindowSystem::CreateFromTemplate(Machine& machine, Word templateId,
                                              const std::vector<std::uint8_t>& bytes,
                                              WindowHandle owner, DialogProc proc) {
  auto parsed = formats::pe::ParseDialogTemplate(bytes);
  if (!parsed) return nullptr;
  SimWindow dialog;
  dialog.handle = next_;
  next_ += 0x10;
  dialog.parent = reinterpret_cast<std::uintptr_t>(owner);
  dialog.isDialog = true;
  dialog.templateId = templateId;
  dialog.className = "#32770";
  dialog.text = formats::Utf16ToCp932(parsed->title);
  dialog.style = parsed->style;
  dialog.exStyle = parsed->exStyle;
  dialog.x = parsed->x;
  dialog.y = parsed->y;
  dialog.cx = parsed->cx;
  dialog.cy = parsed->cy;
  dialog.visible = (parsed->style & kWsVisible) != 0;
  dialog.enabled = (parsed->style & kWsDisabled) == 0;
  dialog.proc = proc;
  const std::uintptr_t handle = dialog.handle;
  windows_.emplace(handle, std::move(dialog));
  for (const auto& item : parsed->items) {
    SimWindow control;
    control.handle = next_;
    next_ += 0x10;
    control.parent = handle;
    control.className = ClassOf(item.windowClass);
    if (item.title.kind == formats::pe::NameOrOrdinal::Kind::kString)
      control.text = formats::Utf16ToCp932(item.title.text);
    control.style = item.style;
    control.exStyle = item.exStyle;
    control.x = item.x;
    control.y = item.y;
    control.cx = item.cx;
    control.cy = item.cy;
    // Control ids are 16-bit for the window system: -1 and 0xFFFF are one id.
    control.id = static_cast<std::int16_t>(item.id & 0xFFFF);
    control.visible = (item.style & kWsVisible) != 0;
    control.enabled = (item.style & kWsDisabled) == 0;
    windows_.emplace(control.handle, std::move(control));
  }
  machine.Record("window", "dialog " + std::to_string(templateId) + " created");
  return AsHandle(handle);
}

WindowHandle WindowSystem::OpenForeign(Machine& machine, const ForeignWindow& window) {
  SimWindow w;
  w.handle = next_;
  next_ += 0x10;
  w.foreign = true;
  w.className = window.className;
  w.text = window.title;
  w.program = window.program;
  w.closeAfterMs = window.closeAfterMs;
  w.visible = true;
  const std::uintptr_t handle = w.handle;
  windows_.emplace(handle, std::move(w));
  machine.Record(event::kWindow,
                 {{"class", window.className}, {"title", window.title}, {"action", "opened"}});
  return AsHandle(handle);
}

WindowHandle WindowSystem::FindTopLevel(const std::string& className,
                                        const std::string* windowName) const {
  for (const auto& [h, w] : windows_) {
    const bool topLevel = w.foreign || w.isDialog;
    if (!topLevel || !formats::SameName(w.className, className)) continue;
    if (windowName && !formats::SameName(w.text, *windowName)) continue;
    return AsHandle(h);
  }
  return nullptr;
}

namespace {

// Another program's window answers WM_CLOSE by closing some time later,
// or never; it ignores every other message.
LResult SendToForeign(Machine& machine, SimWindow& w, unsigned message) {
  if (message != wm::kClose) return 0;
  const std::string cls = w.className, title = w.text;
  if (!w.closeAfterMs) {
    machine.Record(event::kWindow, {{"class", cls}, {"title", title}, {"action", "close ignored"}});
    return 0;
  }
  machine.Record(event::kWindow, {{"class", cls}, {"title", title}, {"action", "close requested"}});
  if (w.closeRequested) return 0;  // it is closing already
  w.closeRequested = true;
  const WindowHandle handle = AsHandle(w.handle);
  machine.Schedule(*w.closeAfterMs, "close window " + cls, [handle, cls, title](Machine& m) {
    if (!m.windows.Destroy(m, handle)) return;
    m.Record(event::kWindow, {{"class", cls}, {"title", title}, {"action", "closed"}});
  });
  return 0;
}

}  // namespace

LResult WindowSystem::Send(Machine& machine, WindowHandle window, unsigned message, WParam wParam,
                           LParam lParam) {
  SimWindow* w = Get(window);
  if (!w) return 0;
  if (w->foreign) return SendToForeign(machine, *w, message);
  if (w->isDialog && w->proc) {
    const std::intptr_t handled = w->proc(window, message, wParam, lParam);
    w = Get(window);  // the procedure may have destroyed it
    if (!w) return handled;
    if (handled) return handled;
  }
  switch (message) {
    case wm::kSetText:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return 1;
    case wm::kGetText: {
      if (wParam == 0 || !lParam) return 0;
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, reinterpret_cast<char*>(lParam));
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LResult>(n);
    }
    case wm::kSetIcon: {
      IconHandle& slot = wParam == kIconBig ? w->bigIcon : w->smallIcon;
      IconHandle previous = slot;
      slot = reinterpret_cast<IconHandle>(lParam);
      return reinterpret_cast<LResult>(previous);
    }
    case wm::kClose:
      // A dialog's default answer to WM_CLOSE is the cancel command.
      if (w->isDialog) Send(machine, window, wm::kCommand, kIdCancel, 0);
      return 0;
    default:
      break;
  }
  if (w->className == "msctls_progress32") {
    switch (message) {
      case pbm::kSetRange: {
        const LResult previous = (static_cast<LResult>(w->rangeHigh) << 16) | (w->rangeLow & 0xFFFF);
        w->rangeLow = static_cast<std::int16_t>(lParam & 0xFFFF);
        w->rangeHigh = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        return previous;
      }
      case pbm::kSetPos: {
        const int previous = w->position;
        w->position = std::clamp(static_cast<int>(wParam), w->rangeLow, w->rangeHigh);
        return previous;
      }
      case pbm::kGetPos:
        return w->position;
      default:
        break;
    }
  }
  return 0;
}

bool WindowSystem::Destroy(Machine& machine, WindowHandle window) {
  SimWindow* w = Get(window);
  if (!w) return false;
  const std::uintptr_t handle = w->handle;
  if (w->isDialog && w->proc) w->proc(window, wm::kDestroy, 0, 0);
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (it->second.parent == handle && !it->second.isDialog)
      it = windows_.erase(it);
    else
      ++it;
  }
  // Owned dialogs go with their owner.
  std::vector<std::uintptr_t> owned;
  for (const auto& [h, other] : windows_)
    if (other.isDialog && other.parent == handle) owned.push_back(h);
  for (auto h : owned) Destroy(machine, AsHandle(h));
  windows_.erase(handle);
  return true;
}

std::intptr_t WindowSystem::RunModal(Machine& machine, WindowHandle dialog) {
  for (;;) {
    SimWindow* w = Get(dialog);
    if (!w) return -1;
    if (w->ended) return w->result;
    if (!queue.empty()) {
      QueuedMessage m = queue.front();
      queue.pop_front();
      if (Get(m.window)) Send(machine, m.window, m.message, m.wParam, m.lParam);
      continue;
    }
    if (!userActions.empty()) {
      UserAction a = userActions.front();
      userActions.pop_front();
      if (a.look) {
        a.look(dialog);
        continue;
      }
      machine.Record("user", "message " + std::to_string(a.message) + " " +
                                 std::to_string(a.wParam & 0xFFFF));
      Send(machine, dialog, a.message, a.wParam, a.lParam);
      continue;
    }
    // The script has run out: the user closes the dialog. A dialog that
    // ignores that is ended here, so that a simulated run always finishes.
    machine.Record("user", "close");
    Send(machine, dialog, wm::kClose, 0, 0);
    w = Get(dialog);
    if (w && !w->ended) {
      machine.Record("window", "dialog ignored close; ended by the simulation");
      w->ended = true;
      w->result = kIdCancel;
    }
  }
}

namespace {

// The buttons of each MB_ type, left to right.
std::vector<int> ButtonsOf(unsigned style) {
  switch (style & 0xF) {
    case mb::kOk: return {kIdOk};
    case mb::kOkCancel: return {kIdOk, kIdCancel};
    case 0x2: return {kIdAbort, kIdRetry, kIdIgnore};  // MB_ABORTRETRYIGNORE
    case 0x3: return {kIdYes, kIdNo, kIdCancel};       // MB_YESNOCANCEL
    case mb::kYesNo: return {kIdYes, kIdNo};
    case mb::kRetryCancel: return {kIdRetry, kIdCancel};
    case 0x6: return {kIdCancel, 10, 11};  // MB_CANCELTRYCONTINUE: Cancel, Try Again, Continue
    default: return {kIdOk};
  }
}

// The button that declines a box: Cancel, No, or the only one there is.
int DecliningButton(unsigned style) {
  const std::vector<int> buttons = ButtonsOf(style);
  for (int b : {kIdCancel, kIdNo, kIdAbort})
    if (std::find(buttons.begin(), buttons.end(), b) != buttons.end()) return b;
  return buttons.front();
}

}  // namespace

int DefaultButton(unsigned style) {
  const std::vector<int> buttons = ButtonsOf(style);
  const unsigned index = (style >> 8) & 0xF;  // MB_DEFBUTTON2 0x100, MB_DEFBUTTON3 0x200
  return index < buttons.size() ? buttons[index] : buttons.front();
}

MessageBoxAnswer WindowSystem::NextAnswer(unsigned style, std::optional<unsigned> stringId,
                                          const std::string& text) {
  if (stringId) {
    auto it = answersById.find(*stringId);
    if (it != answersById.end() && !it->second.empty()) {
      const int a = it->second.front();
      it->second.pop_front();
      defaultRun_ = 0;
      return {a, false};
    }
  }
  if (!messageBoxAnswers.empty()) {
    const int a = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
    defaultRun_ = 0;
    return {a, false};
  }
  const std::string key = std::to_string(style) + '\n' + text;
  defaultRun_ = key == lastDefaultText_ ? defaultRun_ + 1 : 1;
  lastDefaultText_ = key;
  if (defaultAnswerLimit > 0 && defaultRun_ > defaultAnswerLimit) return {DecliningButton(style), true};
  return {DefaultButton(style), true};
}

}  // namespace platform::sim
