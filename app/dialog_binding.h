// How a dialog window finds the object that runs it: WM_INITDIALOG brings
// the object, which is kept in the window's user data, so every later
// message reaches the object of its own window, however many dialogs are up.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace app {

// The dialog procedure of a dialog class T, which has
//   void Attach(platform::WindowHandle window)   (the window now exists),
//   bool OnInitDialog(),
//   std::intptr_t HandleMessage(unsigned, platform::WParam, platform::LParam),
//   void Detach()                                  (the window is going).
// Create the dialog with the object's address as the creation parameter.
template <class T>
std::intptr_t BoundDialogProc(platform::WindowHandle window, unsigned message,
                              platform::WParam wParam, platform::LParam lParam) {
  if (message == platform::wm::kInitDialog) {
    T* self = reinterpret_cast<T*>(lParam);
    if (!self) return 0;
    platform::SetWindowLongPtrA(window, platform::gwlp::kUserData, lParam);
    self->Attach(window);
    return self->OnInitDialog() ? 1 : 0;
  }
  T* self = reinterpret_cast<T*>(platform::GetWindowLongPtrA(window, platform::gwlp::kUserData));
  if (!self) return 0;  // messages before WM_INITDIALOG, or after the object let go
  const std::intptr_t result = self->HandleMessage(message, wParam, lParam);
  if (message == platform::wm::kDestroy) {
    platform::SetWindowLongPtrA(window, platform::gwlp::kUserData, 0);
    self->Detach();
  }
  return result;
}

}  // namespace app
