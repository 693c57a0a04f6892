// HVConverter.exe run as a process of its own and handled from outside, as a user's
// tools would: its window found by its title, its controls read and pressed through
// messages, its message boxes read and answered.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace hv::test {

struct ConverterBox {
  HWND window = nullptr;
  std::wstring caption;
  // A message box's text; for a task dialog the texts of its controls, one per line.
  std::wstring text;
};

class ConverterProcess {
 public:
  // Starts `program` with `arguments` and waits for its window; Window() stays null,
  // and Failure() says why, when it does not come. Without `with_window` it waits only
  // until the program is ready for input (its boxes then have no owner).
  ConverterProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                   bool with_window = true);
  // A process still running is ended.
  ~ConverterProcess();
  ConverterProcess(const ConverterProcess&) = delete;
  ConverterProcess& operator=(const ConverterProcess&) = delete;

  HWND Window() const { return window_; }
  const std::string& Failure() const { return failure_; }

  std::wstring ControlText(int id) const;
  bool ControlEnabled(int id) const;
  // Clicks a button of the window through the button's own message.
  void Press(int id) const;

  // The next message box the window owns; nothing when none shows within `timeout_ms`.
  std::optional<ConverterBox> WaitForBox(DWORD timeout_ms) const;
  // Clicks the box's button `button_id` (IDOK, IDYES, ...).
  static void Answer(const ConverterBox& box, int button_id);

  // The exit code once the process has ended; nothing when it still runs after
  // `timeout_ms`.
  std::optional<DWORD> WaitForExit(DWORD timeout_ms) const;

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  std::string failure_;
};

}  // namespace hv::test
