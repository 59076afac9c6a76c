// Windows, dialogs, message boxes and the message queue.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using BrushHandle = void*;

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
inline constexpr unsigned kInitDialog = 0x0110;
inline constexpr unsigned kCommand = 0x0111;
inline constexpr unsigned kSysCommand = 0x0112;
inline constexpr unsigned kCtlColorStatic = 0x0138;
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kLButtonDown = 0x0201;
inline constexpr unsigned kUser = 0x0400;
}  // namespace wm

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
// Shows a modal message box and returns the button chosen (kIdOk, ...).
int MessageBoxA(WindowHandle owner, const char* text, const char* caption, unsigned style);

}  // namespace platform
