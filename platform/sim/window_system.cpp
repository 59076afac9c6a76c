/*
 * Keeps every simulated window, the program's dialogs with their controls and other programs'
 * windows, in one table keyed by handle, along with a queue of posted messages and a table of open
 * device contexts. Dialogs are built from parsed templates, and Send delivers each message to a
 * dialog's procedure first, then applies built-in defaults for text, icons, closing, painting and
 * progress bars. Painting is pulled: Invalidate sets needsPaint, and Peek makes WM_PAINT for a
 * shown window that needs it once no queued message matches. RunModal drives a dialog from the
 * queue, then from scripted user actions, and at last closes it, so that every run ends;
 * NextAnswer answers message boxes from scripts or defaults. Changes are written to the transcript
 * as dialog, window and user events.
 */
#include "platform/sim/window_system.h"

#include <algorithm>

#include "formats/dialog_template.h"
#include "formats/cp932.h"
#include "formats/name_fold.h"
#include "platform/sim/machine.h"

namespace platform::sim {

namespace {

// Style bits read from a template to set a window's first visibility and whether it is enabled.
constexpr Dword kWsVisible = 0x10000000u;
constexpr Dword kWsDisabled = 0x08000000u;

WindowHandle AsHandle(std::uintptr_t h) { return reinterpret_cast<WindowHandle>(h); }

// Returns the registered spelling of a control's window class. Class names
// are case-insensitive, and resource compilers may store them upper-cased.
std::string ClassOf(const formats::pe::NameOrOrdinal& cls) {
  using Kind = formats::pe::NameOrOrdinal::Kind;
  if (cls.kind == Kind::kOrdinal) {
    const char* name = formats::pe::ControlClassName(cls.ordinal);
    // An ordinal with no known class name is kept as "#" and the number.
    return name ? name : "#" + std::to_string(cls.ordinal);
  }
  // Any other kind falls back to the dialog class name.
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
  // Dialogs owned by this dialog share its parent field, so they are skipped; the first match
  // found wins.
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
  // Each window made here takes the next handle from next_, which moves on by 0x10.
  next_ += 0x10;
  // For a dialog, parent holds its owner; for a control, its dialog. The isDialog flag tells the
  // two relations apart wherever parent is read.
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
  // The handle is saved before the move, since dialog is not read afterwards.
  const std::uintptr_t handle = dialog.handle;
  windows_.emplace(handle, std::move(dialog));
  for (const auto& item : parsed->items) {
    SimWindow control;
    control.handle = next_;
    next_ += 0x10;
    control.parent = handle;
    control.className = ClassOf(item.windowClass);
    // A title given as an ordinal leaves the control's text empty.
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
  // Only a dialog whose template has WS_VISIBLE is marked for painting now; the others wait for
  // ShowWindow or DialogBoxParamA.
  if (windows_.at(handle).visible) Invalidate(AsHandle(handle), true);
  // The opened event is recorded before WM_INITDIALOG runs, so it comes before anything the
  // procedure changes.
  machine.Record(event::kDialog, {{"dialog", std::to_string(templateId)},
                                  {"action", "opened"},
                                  {"title", windows_.at(handle).text}});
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
  // Another program's window is always visible and has no parent; closeAfterMs decides how it
  // answers WM_CLOSE.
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
    // Only dialogs and other programs' windows are top-level; class and title are compared with
    // SameName, and the first match found is returned.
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
  // Copies are taken because the scheduled closure runs long after w may be gone.
  const std::string cls = w.className, title = w.text;
  // Without a close delay the window never closes, and each WM_CLOSE is recorded as ignored.
  if (!w.closeAfterMs) {
    machine.Record(event::kWindow, {{"class", cls}, {"title", title}, {"action", "close ignored"}});
    return 0;
  }
  machine.Record(event::kWindow, {{"class", cls}, {"title", title}, {"action", "close requested"}});
  if (w.closeRequested) return 0;  // it is closing already
  w.closeRequested = true;
  const WindowHandle handle = AsHandle(w.handle);
  // The closure keeps the handle, not w, and destroys through the machine it is given; when the
  // window is already gone then, nothing is recorded.
  machine.Schedule(*w.closeAfterMs, "close window " + cls, [handle, cls, title](Machine& m) {
    if (!m.windows.Destroy(m, handle)) return;
    m.Record(event::kWindow, {{"class", cls}, {"title", title}, {"action", "closed"}});
  });
  return 0;
}

}  // namespace

namespace {

// The fields that name a window of the program's dialogs in a `dialog`
// event: the dialog's template number and, for a control, its id.
std::vector<EventField> DialogFields(const WindowSystem& ws, const SimWindow& w) {
  if (w.isDialog) return {{"dialog", std::to_string(w.templateId)}};
  // A control whose dialog is gone is reported as dialog 0.
  const SimWindow* dialog = ws.Get(AsHandle(w.parent));
  return {{"dialog", std::to_string(dialog ? dialog->templateId : 0)},
          {"control", std::to_string(w.id)}};
}

void RecordChange(Machine& machine, const SimWindow& w, std::string field, std::string value) {
  // Changes to other programs' windows are not dialog events and are left out.
  if (w.foreign) return;
  std::vector<EventField> fields = DialogFields(machine.windows, w);
  fields.push_back({std::move(field), std::move(value)});
  machine.Record(event::kDialog, std::move(fields));
}

// Style bits of edit boxes and buttons, read for painting colours, the text field and the Enter
// key.
constexpr Dword kEsMultiline = 0x0004;
constexpr Dword kEsReadOnly = 0x0800;
constexpr Dword kBsTypeMask = 0x000F;
constexpr Dword kBsDefPushButton = 0x0001;

// true for the controls that ask their dialog for colours with
// WM_CTLCOLORSTATIC when they paint: static texts, and edit boxes that are
// read-only or disabled.
bool AsksStaticColors(const SimWindow& w) {
  if (w.className == "Static") return true;
  return w.className == "Edit" && ((w.style & kEsReadOnly) || !w.enabled);
}

// The text a `dialog` event shows for a window's new text: the text, or
// for a multi-line edit box (the history) its length in bytes.
std::pair<std::string, std::string> TextField(const SimWindow& w) {
  if (w.className == "Edit" && (w.style & kEsMultiline))
    return {"bytes", std::to_string(w.text.size())};
  return {w.isDialog ? "title" : "text", w.text};
}

// The name of a message in the transcript.
std::string MessageName(unsigned message) {
  switch (message) {
    case wm::kClose: return "WM_CLOSE";
    case wm::kCommand: return "WM_COMMAND";
    case wm::kPaint: return "WM_PAINT";
    case wm::kKeyDown: return "WM_KEYDOWN";
    // Other messages are shown as their decimal number.
    default: return std::to_string(message);
  }
}

}  // namespace

LResult WindowSystem::Send(Machine& machine, WindowHandle window, unsigned message, WParam wParam,
                           LParam lParam) {
  SimWindow* w = Get(window);
  if (!w) return 0;
  if (w->foreign) return SendToForeign(machine, *w, message);
  // A dialog's procedure sees every message first; a nonzero answer means handled and skips the
  // defaults below, while controls and dialogs without a procedure go straight to them.
  if (w->isDialog && w->proc) {
    const std::intptr_t handled = w->proc(window, message, wParam, lParam);
    w = Get(window);  // the procedure may have destroyed it
    if (!w) return handled;
    if (handled) {
      // A procedure that says it painted without BeginPaint is taken at its
      // word, so that WM_PAINT does not come back for ever.
      if (message == wm::kPaint) w->needsPaint = false;
      return handled;
    }
  }
  switch (message) {
    case wm::kSetText: {
      std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      // Setting the same text again records nothing and asks for no paint, though the answer is
      // still 1.
      if (text != w->text) {
        w->text = std::move(text);
        auto [field, value] = TextField(*w);
        RecordChange(machine, *w, field, value);
        Invalidate(window);
      }
      return 1;
    }
    case wm::kGetText: {
      if (wParam == 0 || !lParam) return 0;
      // wParam is the buffer size with the terminator; for example wParam 4 for "Setup" copies
      // "Set" and returns 3.
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, reinterpret_cast<char*>(lParam));
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LResult>(n);
    }
    case wm::kSetIcon: {
      // ICON_BIG selects the big slot and any other wParam the small one; the icon held before is
      // returned.
      IconHandle& slot = wParam == kIconBig ? w->bigIcon : w->smallIcon;
      IconHandle previous = slot;
      slot = reinterpret_cast<IconHandle>(lParam);
      return reinterpret_cast<LResult>(previous);
    }
    case wm::kClose:
      // A dialog answers WM_CLOSE with the cancel command, unless its Cancel
      // button is there and disabled.
      if (w->isDialog) {
        const SimWindow* cancel = Child(window, kIdCancel);
        if (!cancel || cancel->enabled)
          Send(machine, window, wm::kCommand, kIdCancel,
               cancel ? static_cast<LParam>(cancel->handle) : 0);
      }
      return 0;
    case wm::kPaint:
      DefaultPaint(machine, *w);
      return 0;
    case wm::kIconEraseBkgnd:
      // The erase is only counted; 1 says the background was erased.
      ++w->iconBackgroundErases;
      return 1;
    case wm::kCtlColorStatic:
      // The dialog's default: the face colour behind text and as background.
      if (w->isDialog) {
        if (SimDc* dc = Dc(reinterpret_cast<DeviceContext>(wParam))) dc->bkColor = kFaceColor;
        return reinterpret_cast<LResult>(kFaceBrush);
      }
      // A control gives no brush.
      return 0;
    default:
      break;
  }
  if (w->className == "msctls_progress32") {
    switch (message) {
      case pbm::kSetRange: {
        // The old range is packed as lParam of PBM_SETRANGE is, high bound in the high word; for
        // example low 0 and high 100 give 0x00640000.
        const LResult previous = (static_cast<LResult>(w->rangeHigh) << 16) | (w->rangeLow & 0xFFFF);
        w->rangeLow = static_cast<std::int16_t>(lParam & 0xFFFF);
        w->rangeHigh = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        return previous;
      }
      case pbm::kSetPos: {
        const int previous = w->position;
        // The position is held inside the range; for example range 0 to 100 and wParam 250 give
        // 100.
        w->position = std::clamp(static_cast<int>(wParam), w->rangeLow, w->rangeHigh);
        if (w->position != previous) {
          const int span = w->rangeHigh - w->rangeLow;
          // The percent is of the range's span, rounded down; for example range 10 to 210 at
          // position 60 gives 25. An empty range reports 0.
          const int percent = span > 0 ? (w->position - w->rangeLow) * 100 / span : 0;
          RecordChange(machine, *w, "percent", std::to_string(percent));
          Invalidate(window);
        }
        // The position held before is returned, whether or not it changed.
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

void WindowSystem::DefaultPaint(Machine& machine, SimWindow& w) {
  const std::uintptr_t handle = w.handle;
  // needsPaint is cleared before anything else, so the request ends even if the colour query
  // paints nothing; paints counts every default paint.
  w.needsPaint = false;
  ++w.paints;
  // Dialogs, and controls that do not ask for colours, are done here.
  if (w.isDialog || !AsksStaticColors(w)) return;
  // The control asks its dialog how to paint its background.
  const DeviceContext dc = OpenDc(handle);
  // wParam carries the context and lParam the control's handle, so the dialog's procedure can set
  // the background colour and return a brush.
  const LResult brush =
      Send(machine, AsHandle(w.parent), wm::kCtlColorStatic, reinterpret_cast<WParam>(dc),
           static_cast<LParam>(handle));
  // The control is looked up again because the dialog's procedure may have destroyed it; w is not
  // read after the Send.
  SimWindow* control = Get(AsHandle(handle));
  const SimDc* state = Dc(dc);
  if (control && state) {
    control->backgroundBrush = reinterpret_cast<GdiObject>(brush);
    // The colour left in the context by the handler becomes the control's text background.
    control->textBackground = state->bkColor;
  }
  CloseDc(dc);
}

void WindowSystem::PaintOne(Machine& machine, WindowHandle window) {
  SimWindow* w = Get(window);
  if (!w) return;
  // A dialog's WM_PAINT goes through Send so that its procedure may paint it.
  if (w->isDialog) {
    Send(machine, window, wm::kPaint, 0, 0);
    return;
  }
  DefaultPaint(machine, *w);  // controls have no procedure of the program's
}

void WindowSystem::Invalidate(WindowHandle window, bool withControls) {
  SimWindow* w = Get(window);
  // Other programs' windows never need painting here.
  if (!w || w->foreign) return;
  w->needsPaint = true;
  // With withControls, the dialog's visible controls are marked too, but not the dialogs it owns.
  if (!withControls) return;
  const auto handle = reinterpret_cast<std::uintptr_t>(window);
  for (auto& [h, other] : windows_)
    if (other.parent == handle && !other.isDialog && other.visible) other.needsPaint = true;
}

namespace {

// true when w and the dialog it sits on are shown, so that it can be painted.
bool Showing(const WindowSystem& ws, const SimWindow& w) {
  if (!w.visible) return false;
  if (w.isDialog || w.foreign) return true;
  const SimWindow* dialog = ws.Get(AsHandle(w.parent));
  return dialog && dialog->visible;
}

}  // namespace

void WindowSystem::PaintNow(Machine& machine, WindowHandle window) {
  const auto root = reinterpret_cast<std::uintptr_t>(window);
  // Handles are collected first because painting sends messages whose handlers may make or destroy
  // windows while the table is walked.
  std::vector<std::uintptr_t> due;
  for (const auto& [h, w] : windows_)
    if ((h == root || (w.parent == root && !w.isDialog)) && w.needsPaint && Showing(*this, w))
      due.push_back(h);
  for (auto h : due) PaintOne(machine, AsHandle(h));
}

Rect WindowSystem::ClientRect(const SimWindow& w) const {
  // Other programs' windows report a fixed 640 by 480.
  if (w.foreign) return {0, 0, 640, 480};
  // Dialog units become pixels through the base units, horizontal by kDialogBaseX/4 and vertical
  // by kDialogBaseY/8, multiplying before the integer division.
  return {0, 0, w.cx * kDialogBaseX / 4, w.cy * kDialogBaseY / 8};
}

DeviceContext WindowSystem::OpenDc(std::uintptr_t window) {
  // Each context gets a new token, 0x10 past the last, and records only its window; CloseDc
  // forgets it.
  const std::uintptr_t dc = nextDc_;
  nextDc_ += 0x10;
  dcs_[dc] = SimDc{window};
  return reinterpret_cast<DeviceContext>(dc);
}

SimDc* WindowSystem::Dc(DeviceContext dc) {
  auto it = dcs_.find(reinterpret_cast<std::uintptr_t>(dc));
  return it == dcs_.end() ? nullptr : &it->second;
}

void WindowSystem::CloseDc(DeviceContext dc) { dcs_.erase(reinterpret_cast<std::uintptr_t>(dc)); }

bool WindowSystem::Enable(Machine& machine, WindowHandle window, bool enable) {
  SimWindow* w = Get(window);
  if (!w) return false;
  // Returns whether the window was disabled before, as EnableWindow does; only a real change is
  // recorded and repainted.
  const bool wasDisabled = !w->enabled;
  if (w->enabled != enable) {
    w->enabled = enable;
    RecordChange(machine, *w, "enabled", enable ? "1" : "0");
    Invalidate(window);
  }
  return wasDisabled;
}

void WindowSystem::RecordPosted(Machine& machine, WindowHandle window, unsigned message) {
  const SimWindow* w = Get(window);
  // Posts to controls and to other programs' windows are not recorded.
  if (!w || !w->isDialog) return;
  std::vector<EventField> fields = DialogFields(*this, *w);
  fields.push_back({"posted", MessageName(message)});
  machine.Record(event::kDialog, std::move(fields));
}

bool WindowSystem::Destroy(Machine& machine, WindowHandle window) {
  SimWindow* w = Get(window);
  if (!w) return false;
  const std::uintptr_t handle = w->handle;
  const bool isDialog = w->isDialog;
  const Word templateId = w->templateId;
  // The procedure gets WM_DESTROY while the dialog and its controls still exist.
  if (w->isDialog && w->proc) w->proc(window, wm::kDestroy, 0, 0);
  // Owned dialogs go with their owner, before it.
  std::vector<std::uintptr_t> owned;
  for (const auto& [h, other] : windows_)
    if (other.isDialog && other.parent == handle) owned.push_back(h);
  // Recursion takes each owned dialog with its own controls and owned dialogs, each recorded as
  // closed before its owner.
  for (auto h : owned) Destroy(machine, AsHandle(h));
  // gone collects the window and its controls so that queued messages for any of them can be
  // dropped.
  std::vector<std::uintptr_t> gone = {handle};
  for (auto it = windows_.begin(); it != windows_.end();) {
    // Controls are erased during the walk through the iterator that erase returns.
    if (it->second.parent == handle && !it->second.isDialog) {
      gone.push_back(it->first);
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
  // The window itself goes last; its handle was saved because w may no longer be valid after the
  // erases.
  windows_.erase(handle);
  // Messages for windows that no longer exist leave the queue with them.
  std::erase_if(queue, [&](const Msg& m) {
    return std::find(gone.begin(), gone.end(), reinterpret_cast<std::uintptr_t>(m.window)) !=
           gone.end();
  });
  if (isDialog)
    machine.Record(event::kDialog, {{"dialog", std::to_string(templateId)}, {"action", "closed"}});
  return true;
}

bool WindowSystem::Peek(Machine& machine, Msg* msg, WindowHandle window, unsigned first,
                        unsigned last, bool remove) {
  const auto filter = reinterpret_cast<std::uintptr_t>(window);
  auto matches = [&](std::uintptr_t h, unsigned message) {
    // With a window filter, a message matches when it is for that window or one of its controls;
    // owned dialogs do not match.
    if (filter) {
      const SimWindow* w = Get(AsHandle(h));
      if (!w || (h != filter && !(w->parent == filter && !w->isDialog))) return false;
    }
    // A range of 0 to 0 takes every message.
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
  };
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!matches(reinterpret_cast<std::uintptr_t>(it->window), it->message)) continue;
    *msg = *it;
    // The loop returns straight after erasing, so the erased iterator is never used.
    if (remove) queue.erase(it);
    return true;
  }
  // Only when no queued message matches is a WM_PAINT made for a window needing paint; it is never
  // queued, so it comes back until the paint clears needsPaint.
  for (const auto& [h, w] : windows_) {
    if (!w.needsPaint || w.foreign || !Showing(*this, w) || !matches(h, wm::kPaint)) continue;
    *msg = Msg{};
    msg->window = AsHandle(h);
    msg->message = wm::kPaint;
    msg->time = static_cast<Dword>(machine.clock.NowMs());
    return true;
  }
  return false;
}

bool WindowSystem::DialogMessage(Machine& machine, WindowHandle dialog, const Msg& msg) {
  const SimWindow* d = Get(dialog);
  const SimWindow* target = Get(msg.window);
  if (!d || !target) return false;
  const auto handle = reinterpret_cast<std::uintptr_t>(dialog);
  // Messages for other windows, including dialogs this one owns, are left to the caller.
  if (target->handle != handle && !(target->parent == handle && !target->isDialog)) return false;
  // Escape sends IDCANCEL to the dialog whether or not a Cancel button exists or is enabled.
  if (msg.message == wm::kKeyDown && msg.wParam == vk::kEscape) {
    const SimWindow* cancel = Child(dialog, kIdCancel);
    Send(machine, dialog, wm::kCommand, kIdCancel, cancel ? static_cast<LParam>(cancel->handle) : 0);
    return true;
  }
  if (msg.message == wm::kKeyDown && msg.wParam == vk::kReturn) {
    // The default push button, when it takes input.
    for (const auto& [h, w] : windows_) {
      // Enter goes to the first BS_DEFPUSHBUTTON found among the dialog's buttons; a disabled one
      // swallows the key.
      if (w.parent != handle || w.isDialog || w.className != "Button") continue;
      if ((w.style & kBsTypeMask) != kBsDefPushButton) continue;
      if (w.enabled)
        Send(machine, dialog, wm::kCommand, static_cast<WParam>(w.id & 0xFFFF),
             static_cast<LParam>(h));
      return true;
    }
    // With no default button Enter is still used up.
    return true;
  }
  if (msg.message == wm::kPaint) {
    PaintOne(machine, msg.window);
    return true;
  }
  // Anything else goes to its window as dispatching would, so this is true for every message of
  // the dialog.
  Send(machine, msg.window, msg.message, msg.wParam, msg.lParam);
  return true;
}

std::intptr_t WindowSystem::RunModal(Machine& machine, WindowHandle dialog) {
  for (;;) {
    SimWindow* w = Get(dialog);
    // A dialog destroyed while running, by its procedure for example, gives -1.
    if (!w) return -1;
    if (w->ended) return w->result;
    Msg m;
    // Queued and paint messages are handled before any scripted action, so the effects of each
    // action settle before the next.
    if (Peek(machine, &m, nullptr, 0, 0, true)) {
      // Messages for windows outside this dialog are delivered here too, a WM_PAINT by painting
      // the window.
      if (!DialogMessage(machine, dialog, m)) {
        if (m.message == wm::kPaint)
          PaintOne(machine, m.window);
        else
          Send(machine, m.window, m.message, m.wParam, m.lParam);
      }
      continue;
    }
    if (!userActions.empty()) {
      UserAction a = userActions.front();
      userActions.pop_front();
      // A look action only inspects the dialog and sends nothing.
      if (a.look) {
        a.look(dialog);
        continue;
      }
      // A WM_COMMAND is recorded as a click on the low word of wParam, the control id.
      if (a.message == wm::kCommand)
        machine.Record(event::kUser, {{"click", std::to_string(a.wParam & 0xFFFF)}});
      else
        machine.Record(event::kUser, {{"message", MessageName(a.message)}});
      Send(machine, dialog, a.message, a.wParam, a.lParam);
      continue;
    }
    // The script has run out: the user closes the dialog. A dialog that
    // ignores that is ended here, so that a simulated run always finishes.
    machine.Record(event::kUser, {{"message", "WM_CLOSE"}});
    Send(machine, dialog, wm::kClose, 0, 0);
    w = Get(dialog);
    if (w && !w->ended) {
      machine.Record(event::kDialog, {{"dialog", std::to_string(w->templateId)},
                                      {"action", "ended by the simulation"}});
      w->ended = true;
      // A dialog ended this way returns IDCANCEL, through the check at the top of the loop.
      w->result = kIdCancel;
    }
  }
}

namespace {

// The buttons of each MB_ type, left to right.
std::vector<int> ButtonsOf(unsigned style) {
  // Only the low four bits choose the buttons; an unknown type gives OK alone.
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
  // Cancel is preferred, then No, then Abort; for example MB_YESNOCANCEL gives Cancel, MB_YESNO
  // gives No and MB_OK gives OK.
  for (int b : {kIdCancel, kIdNo, kIdAbort})
    if (std::find(buttons.begin(), buttons.end(), b) != buttons.end()) return b;
  return buttons.front();
}

}  // namespace

GdiObject StockObject(int which) {
  // WHITE_BRUSH (0) to DC_PEN (19): tokens of the simulation.
  if (which < 0 || which > 19) return nullptr;
  // Each index maps to its own handle, 0x10 apart, so the same stock object always gives the same
  // handle.
  return reinterpret_cast<GdiObject>(std::uintptr_t{0x01900010} + 0x10u * static_cast<unsigned>(which));
}

int DefaultButton(unsigned style) {
  const std::vector<int> buttons = ButtonsOf(style);
  // Bits 8 to 11 pick the default button by position; for example MB_YESNO | MB_DEFBUTTON2 (0x104)
  // gives No. An index past the last button falls back to the first.
  const unsigned index = (style >> 8) & 0xF;  // MB_DEFBUTTON2 0x100, MB_DEFBUTTON3 0x200
  return index < buttons.size() ? buttons[index] : buttons.front();
}

MessageBoxAnswer WindowSystem::NextAnswer(unsigned style, std::optional<unsigned> stringId,
                                          const std::string& text) {
  // Answers scripted for this string id come first, one per box, then the answers given in order;
  // either resets the run of default answers.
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
  // Default answers are counted per run of the same box, keyed on style and text; for example with
  // defaultAnswerLimit 3 the same box shown four times running gets its default three times and
  // the declining button the fourth.
  const std::string key = std::to_string(style) + '\n' + text;
  defaultRun_ = key == lastDefaultText_ ? defaultRun_ + 1 : 1;
  lastDefaultText_ = key;
  // A limit of 0 or less never declines.
  if (defaultAnswerLimit > 0 && defaultRun_ > defaultAnswerLimit) return {DecliningButton(style), true};
  return {DefaultButton(style), true};
}

}  // namespace platform::sim
