// Windows, dialogs, message boxes and the message queue.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using BrushHandle = void*;
using GdiObject = void*;
// A colour as Windows keeps it: 0x00BBGGRR.
using ColorRef = Dword;

// Returns the colour of red, green and blue (0 to 255 each).
constexpr ColorRef Rgb(unsigned red, unsigned green, unsigned blue) {
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
// What SetBkColor answers when it fails.
inline constexpr ColorRef kClrInvalid = 0xFFFFFFFFu;

// A message taken from the thread's queue.
struct Msg {
  WindowHandle window = nullptr;
  unsigned message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  Dword time = 0;
  int x = 0, y = 0;  // the cursor position when the message was queued
};

// A rectangle in pixels; right and bottom lie just outside it.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// What BeginPaint fills and EndPaint takes back.
struct PaintStruct {
  DeviceContext dc = nullptr;
  bool erase = false;
  Rect paint;
};

// A dialog procedure: returns non-zero when it handled the message.
using DialogProc = std::intptr_t (*)(WindowHandle dialog, unsigned message, WParam wParam,
                                     LParam lParam);

namespace wm {
inline constexpr unsigned kDestroy = 0x0002;
inline constexpr unsigned kSetText = 0x000C;
inline constexpr unsigned kGetText = 0x000D;
inline constexpr unsigned kPaint = 0x000F;
inline constexpr unsigned kClose = 0x0010;
inline constexpr unsigned kIconEraseBkgnd = 0x0027;
inline constexpr unsigned kQueryDragIcon = 0x0037;
inline constexpr unsigned kSetIcon = 0x0080;
inline constexpr unsigned kNcPaint = 0x0085;
inline constexpr unsigned kKeyDown = 0x0100;
inline constexpr unsigned kKeyUp = 0x0101;
inline constexpr unsigned kChar = 0x0102;
inline constexpr unsigned kInitDialog = 0x0110;
inline constexpr unsigned kCommand = 0x0111;
inline constexpr unsigned kSysCommand = 0x0112;
inline constexpr unsigned kTimer = 0x0113;
inline constexpr unsigned kCtlColorStatic = 0x0138;
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kLButtonDown = 0x0201;
inline constexpr unsigned kUser = 0x0400;
}  // namespace wm

// Virtual keys.
namespace vk {
inline constexpr unsigned kReturn = 0x0D;
inline constexpr unsigned kEscape = 0x1B;
inline constexpr unsigned kSpace = 0x20;
}  // namespace vk

// PeekMessageA: whether the message leaves the queue.
namespace pm {
inline constexpr unsigned kNoRemove = 0;
inline constexpr unsigned kRemove = 1;
}  // namespace pm

// The slot of a window's own value (GetWindowLongPtrA, SetWindowLongPtrA).
namespace gwlp {
inline constexpr int kUserData = -21;
}  // namespace gwlp

// The system's standard arrow cursor (LoadCursorA with no module).
namespace idc {
inline constexpr Word kArrow = 32512;
inline constexpr Word kWait = 32514;
}  // namespace idc

// GetStockObject.
namespace stock {
inline constexpr int kWhiteBrush = 0;
}  // namespace stock

// GetSystemMetrics.
namespace sm {
inline constexpr int kCxIcon = 11;
inline constexpr int kCyIcon = 12;
}  // namespace sm

// Button notification (high word of WM_COMMAND's wParam).
inline constexpr unsigned kBnClicked = 0;

// Progress bar messages.
namespace pbm {
inline constexpr unsigned kSetRange = wm::kUser + 1;
inline constexpr unsigned kSetPos = wm::kUser + 2;
inline constexpr unsigned kGetPos = wm::kUser + 8;
}  // namespace pbm

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

inline constexpr unsigned kIconSmall = 0;
inline constexpr unsigned kIconBig = 1;

// Message box styles.
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kRetryCancel = 0x5;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kIconHand = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconExclamation = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
}  // namespace mb

// Makes the common controls (the progress bar) available to dialogs.
void InitCommonControls();
// Creates a modal dialog from a template of module and runs it until
// EndDialog; returns the value given to EndDialog, or -1 when the dialog could
// not be created.
std::intptr_t DialogBoxParamA(ModuleHandle module, const char* templateName, WindowHandle owner,
                              DialogProc proc, LParam param);
// Creates a modeless dialog from a template; null on failure.
WindowHandle CreateDialogParamA(ModuleHandle module, const char* templateName,
                                WindowHandle owner, DialogProc proc, LParam param);
// Ends a modal dialog with result.
bool EndDialog(WindowHandle dialog, std::intptr_t result);
// Destroys a window and its children.
bool DestroyWindow(WindowHandle window);
// Returns the control id of dialog, or null.
WindowHandle GetDlgItem(WindowHandle dialog, int id);
// Shows, hides or minimises a window (sw::); true when it was visible before.
bool ShowWindow(WindowHandle window, int command);
// Paints the window now when part of it needs painting (WM_PAINT sent, not
// queued); false when there is no such window.
bool UpdateWindow(WindowHandle window);
// true when the window is minimised.
bool IsIconic(WindowHandle window);
// true when the window is visible.
bool IsWindowVisible(WindowHandle window);
// true when the window takes input.
bool IsWindowEnabled(WindowHandle window);
// Sets one of a window's slots (gwlp::kUserData: a value of the program's
// own); returns the previous value, 0 on failure.
LParam SetWindowLongPtrA(WindowHandle window, int index, LParam value);
// Returns one of a window's slots; 0 when it was never set or on failure.
LParam GetWindowLongPtrA(WindowHandle window, int index);
// Fills rect with the window's client area (left and top are 0).
bool GetClientRect(WindowHandle window, Rect* rect);
// Sets the text of a window.
bool SetWindowTextA(WindowHandle window, const char* text);
// Copies up to size - 1 bytes of a window's text into buffer; returns its length.
int GetWindowTextA(WindowHandle window, char* buffer, int size);
// Sets the text of control id of dialog.
bool SetDlgItemTextA(WindowHandle dialog, int id, const char* text);
// Sends a message to a window and returns its result.
LResult SendMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Queues a message for a window.
bool PostMessageA(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Enables or disables input to a window; returns true when it was disabled before.
bool EnableWindow(WindowHandle window, bool enable);
// true when the window exists.
bool IsWindow(WindowHandle window);
// Returns a top-level window (of any program) whose class is className and,
// when windowName is not null, whose title is windowName; both compared
// without regard to case. Null when there is none.
WindowHandle FindWindowA(const char* className, const char* windowName);
// Takes the first message of the thread's queue for window (null: any
// window of the thread) whose number lies in first..last (both 0: any) into
// msg; with pm::kRemove it leaves the queue. WM_PAINT comes only when no
// other message waits, and stays until the window is painted. false when
// there is none.
bool PeekMessageA(Msg* msg, WindowHandle window, unsigned first, unsigned last, unsigned remove);
// Handles msg when it is meant for dialog or one of its controls (keyboard
// navigation: Tab, Return for the default button, Escape for Cancel,
// mnemonics; everything else is dispatched to its window). false when msg
// is for another window: nothing was done with it.
bool IsDialogMessageA(WindowHandle dialog, Msg* msg);
// Queues the character messages of a key message; true when it made some.
bool TranslateMessage(const Msg* msg);
// Hands msg to its window's procedure and returns the result.
LResult DispatchMessageA(const Msg* msg);

// Prepares window for painting: fills paint and returns its device context
// (null on failure). Every BeginPaint is matched by EndPaint.
DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint);
// Ends the painting that BeginPaint began; the window counts as painted.
bool EndPaint(WindowHandle window, const PaintStruct* paint);
// Sets the colour behind text drawn on dc; returns the previous one, or
// kClrInvalid.
ColorRef SetBkColor(DeviceContext dc, ColorRef color);
// Returns one of the system's stock objects (stock::kWhiteBrush, ...).
GdiObject GetStockObject(int which);
// Draws icon on dc with its top left corner at x, y.
bool DrawIcon(DeviceContext dc, int x, int y, IconHandle icon);
// Returns a system metric (sm::kCxIcon, ...), 0 for one that is unknown.
int GetSystemMetrics(int which);
// Loads a cursor; with a null module one of the system's (idc::, through
// MakeIntResource). Null when there is none.
CursorHandle LoadCursorA(ModuleHandle module, const char* name);
// Makes cursor the mouse cursor; returns the previous one.
CursorHandle SetCursor(CursorHandle cursor);

// Shows a modal message box and returns the button chosen (kIdOk, ...).
int MessageBoxA(WindowHandle owner, const char* text, const char* caption, unsigned style);

// The painting of one WM_PAINT: BeginPaint at construction, EndPaint when it
// goes out of scope.
class ScopedPaint {
 public:
  explicit ScopedPaint(WindowHandle window) : window_(window) { BeginPaint(window, &paint_); }
  ~ScopedPaint() {
    if (paint_.dc) EndPaint(window_, &paint_);
  }
  ScopedPaint(const ScopedPaint&) = delete;
  ScopedPaint& operator=(const ScopedPaint&) = delete;
  // Returns the device context to paint on; null when BeginPaint failed.
  DeviceContext dc() const { return paint_.dc; }

 private:
  WindowHandle window_;
  PaintStruct paint_;
};

}  // namespace platform
