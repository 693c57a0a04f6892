// The system's folder browser, behind an interface so that tests can answer it.
#pragma once

#include <optional>
#include <string>

namespace hv::window {

class FolderBrowser {
 public:
  virtual ~FolderBrowser() = default;
  // Shows the browser with `prompt`, starting at the desktop, offering file-system
  // folders only, with nothing preselected. Returns the chosen folder's path (UTF-8)
  // as the browser gives it, or nothing when the user cancels.
  virtual std::optional<std::string> Browse(const std::string& prompt) = 0;
};

}  // namespace hv::window
