/*
 * Maps the platform's window, dialog, message-loop, painting, cursor and message-box calls onto
 * the Windows user interface. The compile-time checks keep the portable constants equal to the
 * system's, so they pass unchanged. Messages cross the boundary by copying between the portable
 * Msg and the system's MSG. Every dialog runs through one system procedure, the trampoline. It
 * takes the caller's procedure from WM_INITDIALOG and keeps it in the dialog's DWLP_USER slot for
 * later messages. The window-slot accessors are captured before their macro names are undefined,
 * so the platform can define functions with those names.
 */
#include "platform/ui.h"
#include "platform/win32/windows_support.h"

#include <commctrl.h>

namespace {

// The 32-bit headers make SetWindowLongPtrA and GetWindowLongPtrA macros for
// SetWindowLongA and GetWindowLongA; they are taken here, before the names
// are freed for the platform's own operations.
LONG_PTR SetSlot(HWND window, int index, LONG_PTR value) {
  return ::SetWindowLongPtrA(window, index, value);
}
LONG_PTR GetSlot(HWND window, int index) { return ::GetWindowLongPtrA(window, index); }

}  // namespace

#undef SetWindowLongPtrA
#undef GetWindowLongPtrA

namespace platform {

static_assert(wm::kInitDialog == WM_INITDIALOG && wm::kCommand == WM_COMMAND &&
              wm::kClose == WM_CLOSE && wm::kDestroy == WM_DESTROY && wm::kPaint == WM_PAINT &&
              wm::kNcPaint == WM_NCPAINT && wm::kSetIcon == WM_SETICON &&
              wm::kCtlColorStatic == WM_CTLCOLORSTATIC && wm::kMouseMove == WM_MOUSEMOVE &&
              wm::kLButtonDown == WM_LBUTTONDOWN && wm::kUser == WM_USER &&
              wm::kSysCommand == WM_SYSCOMMAND && wm::kQueryDragIcon == WM_QUERYDRAGICON &&
              wm::kIconEraseBkgnd == WM_ICONERASEBKGND && wm::kSetText == WM_SETTEXT &&
              wm::kGetText == WM_GETTEXT && wm::kKeyDown == WM_KEYDOWN &&
              wm::kKeyUp == WM_KEYUP && wm::kChar == WM_CHAR && wm::kTimer == WM_TIMER);
static_assert(vk::kReturn == VK_RETURN && vk::kEscape == VK_ESCAPE && vk::kSpace == VK_SPACE);
static_assert(pm::kNoRemove == PM_NOREMOVE && pm::kRemove == PM_REMOVE);
static_assert(gwlp::kUserData == GWLP_USERDATA);
static_assert(idc::kArrow == 32512 && idc::kWait == 32514);  // IDC_ARROW, IDC_WAIT
static_assert(stock::kWhiteBrush == WHITE_BRUSH);
static_assert(sm::kCxIcon == SM_CXICON && sm::kCyIcon == SM_CYICON);
static_assert(kBnClicked == BN_CLICKED);
static_assert(err::kInvalidWindowHandle == ERROR_INVALID_WINDOW_HANDLE &&
              err::kInvalidIndex == ERROR_INVALID_INDEX);
static_assert(sw::kShowMinimized == SW_SHOWMINIMIZED && sw::kMinimize == SW_MINIMIZE &&
              sw::kRestore == SW_RESTORE);
// Rgb must pack its parts exactly as RGB does, so colors built by the portable helper go to
// SetBkColor unchanged.
static_assert(Rgb(1, 2, 3) == RGB(1, 2, 3) && kClrInvalid == CLR_INVALID);
// LParam must be as wide as LONG_PTR, because the window-slot functions below return slot values
// as LParam.
static_assert(sizeof(LParam) == sizeof(LONG_PTR) && sizeof(WParam) == sizeof(WPARAM));
static_assert(pbm::kSetRange == PBM_SETRANGE && pbm::kSetPos == PBM_SETPOS &&
              pbm::kGetPos == PBM_GETPOS);
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL && kIdRetry == IDRETRY && kIdYes == IDYES &&
              kIdNo == IDNO && kIdAbort == IDABORT && kIdIgnore == IDIGNORE);
static_assert(kIconSmall == ICON_SMALL && kIconBig == ICON_BIG);
static_assert(mb::kOk == MB_OK && mb::kOkCancel == MB_OKCANCEL && mb::kRetryCancel == MB_RETRYCANCEL &&
              mb::kYesNo == MB_YESNO && mb::kIconHand == MB_ICONHAND &&
              mb::kIconQuestion == MB_ICONQUESTION && mb::kIconExclamation == MB_ICONEXCLAMATION &&
              mb::kIconInformation == MB_ICONINFORMATION);

namespace {

// Builds a system MSG field by field; any MSG field the portable record lacks stays zero from the
// value-initialisation.
MSG ToMsg(const Msg& m) {
  MSG out{};
  out.hwnd = static_cast<HWND>(m.window);
  out.message = m.message;
  out.wParam = m.wParam;
  out.lParam = m.lParam;
  out.time = m.time;
  out.pt.x = m.x;
  out.pt.y = m.y;
  return out;
}

// The reverse copy, used after PeekMessageA has filled a system MSG.
Msg FromMsg(const MSG& m) {
  Msg out;
  out.window = m.hwnd;
  out.message = m.message;
  out.wParam = m.wParam;
  out.lParam = m.lParam;
  out.time = m.time;
  out.x = m.pt.x;
  out.y = m.pt.y;
  return out;
}

// The portable dialog procedure and its parameter, handed to the trampoline
// through WM_INITDIALOG and kept in the dialog's DWLP_USER slot.
struct DialogBinding {
  DialogProc proc;
  // The caller's value, which the trampoline puts in place of lParam when the caller's procedure
  // receives WM_INITDIALOG.
  LPARAM param;
};

// The system calls this for each dialog message. On WM_INITDIALOG, lParam points at the binding:
// the caller's procedure and param are read from it, and param is passed on as lParam. Later
// messages read the procedure back from the DWLP_USER slot.
INT_PTR CALLBACK Trampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogProc proc = nullptr;
  if (message == WM_INITDIALOG) {
    auto* binding = reinterpret_cast<DialogBinding*>(lParam);
    proc = binding->proc;
    lParam = binding->param;
    // Only the procedure is stored, not param, so the caller's procedure sees its parameter in
    // WM_INITDIALOG alone.
    SetSlot(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(proc));
  } else {
    proc = reinterpret_cast<DialogProc>(GetSlot(dialog, DWLP_USER));
  }
  // With no procedure found, FALSE tells the dialog manager the message was not handled, so
  // default processing runs.
  if (!proc) return FALSE;
  return proc(dialog, message, wParam, lParam);
}

}  // namespace

// Registers the progress-bar and standard control classes, which dialog templates that use them
// need before the dialog is created.
void InitCommonControls() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
}

std::intptr_t DialogBoxParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                              DialogProc proc, LParam param) {
  // The binding lives on this stack frame; DialogBoxParamA returns only once the dialog has ended,
  // so the binding outlives the WM_INITDIALOG that reads it.
  DialogBinding binding{proc, param};
  // The result is the value the dialog's procedure passed to EndDialog.
  return ::DialogBoxParamA(static_cast<HINSTANCE>(module), templateName,
                           static_cast<HWND>(owner), Trampoline,
                           reinterpret_cast<LPARAM>(&binding));
}

WindowHandle CreateDialogParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                                DialogProc proc, LParam param) {
  // The binding is read during creation only (WM_INITDIALOG), so a local is enough.
  DialogBinding binding{proc, param};
  return ::CreateDialogParamA(static_cast<HINSTANCE>(module), templateName,
                              static_cast<HWND>(owner), Trampoline,
                              reinterpret_cast<LPARAM>(&binding));
}

// For a modal dialog this only marks it to end; DialogBoxParamA returns result after the procedure
// returns.
bool EndDialog(WindowHandle dialog, std::intptr_t result) {
  return ::EndDialog(static_cast<HWND>(dialog), result) != FALSE;
}
// This is how a dialog made by CreateDialogParamA is ended, rather than through EndDialog.
bool DestroyWindow(WindowHandle window) { return ::DestroyWindow(static_cast<HWND>(window)) != FALSE; }
WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  return ::GetDlgItem(static_cast<HWND>(dialog), id);
}
bool SetWindowTextA(WindowHandle window, const char* text) {
  return ::SetWindowTextA(static_cast<HWND>(window), text) != FALSE;
}
// Returns the count of characters copied, not counting the terminator; 0 means empty text or a
// failure.
int GetWindowTextA(WindowHandle window, char* buffer, int size) {
  return ::GetWindowTextA(static_cast<HWND>(window), buffer, size);
}
bool SetDlgItemTextA(WindowHandle dialog, int id, const char* text) {
  return ::SetDlgItemTextA(static_cast<HWND>(dialog), id, text) != FALSE;
}
// Waits for the window's procedure and returns its result; PostMessageA below only queues the
// message and returns at once.
LResult SendMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
  return ::SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}
bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
  return ::PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != FALSE;
}
bool EnableWindow(WindowHandle window, bool enable) {
  // The system's result tells whether the window was disabled before the call, not whether the
  // call worked.
  return ::EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE) != FALSE;
}
bool IsWindow(WindowHandle window) { return ::IsWindow(static_cast<HWND>(window)) != FALSE; }
WindowHandle FindWindowA(const char* className, const char* windowName) {
  return ::FindWindowA(className, windowName);
}
bool ShowWindow(WindowHandle window, int command) {
  // As with EnableWindow, the result tells whether the window was visible before the call, not
  // whether the call succeeded.
  return ::ShowWindow(static_cast<HWND>(window), command) != FALSE;
}
bool UpdateWindow(WindowHandle window) { return ::UpdateWindow(static_cast<HWND>(window)) != FALSE; }
bool IsIconic(WindowHandle window) { return ::IsIconic(static_cast<HWND>(window)) != FALSE; }
bool IsWindowVisible(WindowHandle window) {
  return ::IsWindowVisible(static_cast<HWND>(window)) != FALSE;
}
bool IsWindowEnabled(WindowHandle window) {
  return ::IsWindowEnabled(static_cast<HWND>(window)) != FALSE;
}
LParam SetWindowLongPtrA(WindowHandle window, int index, LParam value) {
  // Goes through SetSlot because the macro names were undefined above; the result is the slot's
  // previous value.
  return SetSlot(static_cast<HWND>(window), index, value);
}
LParam GetWindowLongPtrA(WindowHandle window, int index) {
  return GetSlot(static_cast<HWND>(window), index);
}
bool GetClientRect(WindowHandle window, Rect* rect) {
  // A null rect gives false without any system call.
  if (!rect) return false;
  RECT r{};
  // The system's LONG coordinates are narrowed to int; for a client rectangle, left and top are
  // zero.
  if (!::GetClientRect(static_cast<HWND>(window), &r)) return false;
  *rect = {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
           static_cast<int>(r.bottom)};
  return true;
}

// Gives false both for a null msg and when no message is waiting; remove is passed on, so
// pm::kNoRemove leaves the message in the queue.
bool PeekMessageA(Msg* msg, WindowHandle window, unsigned first, unsigned last, unsigned remove) {
  if (!msg) return false;
  MSG m{};
  if (!::PeekMessageA(&m, static_cast<HWND>(window), first, last, remove)) return false;
  *msg = FromMsg(m);
  return true;
}
bool IsDialogMessageA(WindowHandle dialog, Msg* msg) {
  if (!msg) return false;
  // The system works on a copy made by ToMsg; any change it makes to that copy is not written back
  // to *msg.
  MSG m = ToMsg(*msg);
  return ::IsDialogMessageA(static_cast<HWND>(dialog), &m) != FALSE;
}
bool TranslateMessage(const Msg* msg) {
  if (!msg) return false;
  const MSG m = ToMsg(*msg);
  // For a key message, the system may post a WM_CHAR for the character; the result says whether it
  // translated.
  return ::TranslateMessage(&m) != FALSE;
}
LResult DispatchMessageA(const Msg* msg) {
  // A null msg gives 0, which cannot be told apart from a procedure's own 0.
  if (!msg) return 0;
  const MSG m = ToMsg(*msg);
  return ::DispatchMessageA(&m);
}

// Copies the system's paint record into the portable one, whose dc must later go back to EndPaint.
// paint->dc is set even when BeginPaint fails and returns null.
DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint) {
  if (!paint) return nullptr;
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(static_cast<HWND>(window), &ps);
  paint->dc = dc;
  paint->erase = ps.fErase != FALSE;
  paint->paint = {static_cast<int>(ps.rcPaint.left), static_cast<int>(ps.rcPaint.top),
                  static_cast<int>(ps.rcPaint.right), static_cast<int>(ps.rcPaint.bottom)};
  return dc;
}
bool EndPaint(WindowHandle window, const PaintStruct* paint) {
  if (!paint) return false;
  // EndPaint needs only the device context back (and releases it).
  PAINTSTRUCT ps{};
  ps.hdc = static_cast<HDC>(paint->dc);
  ps.fErase = paint->erase ? TRUE : FALSE;
  ps.rcPaint = {paint->paint.left, paint->paint.top, paint->paint.right, paint->paint.bottom};
  return ::EndPaint(static_cast<HWND>(window), &ps) != FALSE;
}
// Returns the previous background color, or kClrInvalid on failure.
ColorRef SetBkColor(DeviceContext dc, ColorRef color) {
  return ::SetBkColor(static_cast<HDC>(dc), color);
}
// Stock objects belong to the system and are not deleted by their users.
GdiObject GetStockObject(int which) { return ::GetStockObject(which); }
bool DrawIcon(DeviceContext dc, int x, int y, IconHandle icon) {
  return ::DrawIcon(static_cast<HDC>(dc), x, y, static_cast<HICON>(icon)) != FALSE;
}
int GetSystemMetrics(int which) { return ::GetSystemMetrics(which); }
// A null module loads one of the system's predefined cursors, named by an idc:: value.
CursorHandle LoadCursorA(ModuleHandle module, const char* name) {
  return ::LoadCursorA(static_cast<HINSTANCE>(module), name);
}
// Returns the cursor in place before the call, so a caller can put it back after a wait cursor.
CursorHandle SetCursor(CursorHandle cursor) { return ::SetCursor(static_cast<HCURSOR>(cursor)); }

int MessageBoxA(WindowHandle owner, const char* text, const char* caption, unsigned style) {
  // Returns the id of the button pressed (kIdOk, kIdCancel and so on), or 0 on failure.
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

}  // namespace platform
