#include "platform/ui.h"
#include "platform/win32/windows_support.h"

#include <commctrl.h>

namespace platform {

static_assert(wm::kInitDialog == WM_INITDIALOG && wm::kCommand == WM_COMMAND &&
              wm::kClose == WM_CLOSE && wm::kDestroy == WM_DESTROY && wm::kPaint == WM_PAINT &&
              wm::kNcPaint == WM_NCPAINT && wm::kSetIcon == WM_SETICON &&
              wm::kCtlColorStatic == WM_CTLCOLORSTATIC && wm::kMouseMove == WM_MOUSEMOVE &&
              wm::kLButtonDown == WM_LBUTTONDOWN && wm::kUser == WM_USER &&
              wm::kSysCommand == WM_SYSCOMMAND && wm::kQueryDragIcon == WM_QUERYDRAGICON &&
              wm::kIconEraseBkgnd == WM_ICONERASEBKGND && wm::kSetText == WM_SETTEXT &&
              wm::kGetText == WM_GETTEXT && wm::kKeyDown == WM_KEYDOWN);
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

// The portable dialog procedure and its parameter, handed to the trampoline
// through WM_INITDIALOG and kept in the dialog's DWLP_USER slot.
struct DialogBinding {
  DialogProc proc;
  LPARAM param;
};

INT_PTR CALLBACK Trampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogProc proc = nullptr;
  if (message == WM_INITDIALOG) {
    auto* binding = reinterpret_cast<DialogBinding*>(lParam);
    proc = binding->proc;
    lParam = binding->param;
    ::SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(proc));
  } else {
    proc = reinterpret_cast<DialogProc>(::GetWindowLongPtrA(dialog, DWLP_USER));
  }
  if (!proc) return FALSE;
  return proc(dialog, message, wParam, lParam);
}

}  // namespace

void InitCommonControls() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
}

std::intptr_t DialogBoxParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                              DialogProc proc, LParam param) {
  DialogBinding binding{proc, param};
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

bool EndDialog(WindowHandle dialog, std::intptr_t result) {
  return ::EndDialog(static_cast<HWND>(dialog), result) != FALSE;
}
bool DestroyWindow(WindowHandle window) { return ::DestroyWindow(static_cast<HWND>(window)) != FALSE; }
WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  return ::GetDlgItem(static_cast<HWND>(dialog), id);
}
bool SetWindowTextA(WindowHandle window, const char* text) {
  return ::SetWindowTextA(static_cast<HWND>(window), text) != FALSE;
}
int GetWindowTextA(WindowHandle window, char* buffer, int size) {
  return ::GetWindowTextA(static_cast<HWND>(window), buffer, size);
}
bool SetDlgItemTextA(WindowHandle dialog, int id, const char* text) {
  return ::SetDlgItemTextA(static_cast<HWND>(dialog), id, text) != FALSE;
}
LResult SendMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
  return ::SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}
bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
  return ::PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != FALSE;
}
bool EnableWindow(WindowHandle window, bool enable) {
  return ::EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE) != FALSE;
}
bool IsWindow(WindowHandle window) { return ::IsWindow(static_cast<HWND>(window)) != FALSE; }
WindowHandle FindWindowA(const char* className, const char* windowName) {
  return ::FindWindowA(className, windowName);
}
int MessageBoxA(WindowHandle owner, const char* text, const char* caption, unsigned style) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

}  // namespace platform
