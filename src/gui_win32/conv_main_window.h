// The converter's one window on Windows, made of the system's own controls: a view
// over the shared window behaviour that makes the controls, forwards their events and
// shows what it is told. The window is of the dialog kind, so that the system's dialog
// manager gives it Tab, Enter, Esc, Alt+letter and the default button; the controls are
// placed in pixels scaled to the window's DPI.
#pragma once

#include <windows.h>
#undef DeleteFile

#include <functional>
#include <string>

#include "gui_win32/accessible_annotations.h"
#include "window/conv_main.h"

namespace hv::win32 {

class ConvMainWindow : private window::ConvMainView {
 public:
  // Builds the window, hidden, at its stored place and size for its DPI, over a
  // behaviour made from `services` (every entry ticked, the default directory in the
  // edit box). Throws hv::Exception when the system cannot make it.
  explicit ConvMainWindow(window::ConvMainServices services);
  // Destroys the window if it is still open.
  ~ConvMainWindow() override;
  ConvMainWindow(const ConvMainWindow&) = delete;
  ConvMainWindow& operator=(const ConvMainWindow&) = delete;

  // Null once the window is closed; closing it posts WM_QUIT.
  HWND Handle() const { return hwnd_; }
  window::ConvMain& Behaviour() { return behaviour_; }
  void Show(int show_command);

  // The window's keys in a message taken from the queue: F4, then the dialog keys. True
  // when the message was handled and must not be dispatched.
  bool TranslateDialogMessage(MSG& message);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // False for a message left to the dialog manager.
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void ApplyDpi(UINT dpi);
  void LayOut();
  // The stored size is the smallest first size: the window grows where the entries'
  // texts would not show whole (with an ellipsis) at the system's font and DPI.
  void FitEntries();
  // Runs an event's handler; a failure escaping it goes to the default error box, as a
  // failure in a message handler does, and the window stays.
  void Guarded(const std::function<void()>& event);

  void ShowDirectory(const std::string& text) override;
  void ShowOkEnabled(bool enabled) override;
  void FocusDirectory() override;
  void Close() override;

  window::ConvMain behaviour_;
  AccessibleAnnotations annotations_;
  HWND hwnd_ = nullptr;
  HWND gbx_directory_ = nullptr;
  HWND edt_directory_ = nullptr;
  HWND btn_browse_ = nullptr;
  HWND gbx_files_ = nullptr;
  HWND clb_files_ = nullptr;
  HWND btn_ok_ = nullptr;
  HWND btn_cancel_ = nullptr;
  HWND tooltip_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  bool filling_list_ = false;  // no tick events while the entries go in
};

// Runs the message loop until the window closes; the program's exit status.
int RunMessageLoop(ConvMainWindow& window);

}  // namespace hv::win32
