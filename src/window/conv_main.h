// What the converter's one window does, free of any toolkit: its state (the data
// directory and the ticks of the three conversions), the OK enabling rule and the
// handlers of OK, browse and cancel. Each toolkit's window is a view over it: it makes
// the controls, forwards their events here and shows what it is told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "platform/file_system.h"
#include "platform/message_boxes.h"
#include "window/folder_browser.h"

namespace hv::window {

// The window's texts, the same in every view.
inline constexpr const char* kDirectoryGroupCaption = "Halvorne 1.1 Data/Installation &Directory";
inline constexpr const char* kFilesGroupCaption = "&Files to Convert";
inline constexpr const char* kBrowseCaption = "...";
inline constexpr const char* kBrowseHint = "Browse for installation directory";
inline constexpr const char* kOkCaption = "OK";
inline constexpr const char* kCancelCaption = "Cancel";
inline constexpr const char* kSelectInstallationDirectory = "Select installation directory";

// What the window works with; every reference must outlive it.
struct ConvMainServices {
  FileSystem& fs;
  MessageBoxes& boxes;
  FolderBrowser& browser;
  WaitCursor& cursor;
  ProgramState& state;
  // One list entry per conversion, in run order (the standard three).
  std::vector<ConversionEntry> conversions;
  // The default directory (the registry's), asked once while the window is built.
  std::function<std::string()> default_directory;
};

// A toolkit's window as the behaviour drives it.
class ConvMainView {
 public:
  virtual ~ConvMainView() = default;
  // The edit box's text (UTF-8).
  virtual void ShowDirectory(const std::string& text) = 0;
  virtual void ShowOkEnabled(bool enabled) = 0;
  virtual void FocusDirectory() = 0;
  // Closes the window, which ends the program.
  virtual void Close() = 0;
};

class ConvMain {
 public:
  // Ticks every entry, then takes the default directory.
  explicit ConvMain(ConvMainServices services);

  // From now on `view` (which must outlive this) shows every change; it is shown the
  // directory and the OK state at once. The ticks it reads with Ticked.
  void Attach(ConvMainView& view);

  const std::vector<ConversionEntry>& Entries() const { return services_.conversions; }
  bool Ticked(std::size_t index) const;
  const std::string& DataDirectory() const { return directory_; }
  // Text in the box and at least one entry ticked; the text is neither trimmed nor
  // tested for existence.
  bool OkEnabled() const;

  // The program entry and the browser set the directory; the view shows it.
  void SetDataDirectory(const std::string& directory);

  // What the view forwards. Each re-evaluates the OK state.
  void DirectoryEdited(const std::string& text);
  void TickChanged(std::size_t index, bool ticked);
  // OK from the button or Enter; nothing happens while OK is disabled. A missing
  // directory is warned about and the focus goes back to the edit box; a completed run
  // closes the window; a failed one shows the default error box and keeps it open.
  void OkExecute();
  void BrowseExecute();
  void CancelClick();

  // The default handler's box for a failure nobody else handled (also one escaping a
  // view's event): the message, with a full stop when it ends in a character sorting
  // after "."; `details` (what the run wrote before it) behind the box's details. The
  // window stays open.
  void ReportFailure(const std::string& message, const std::string& details = "");

 private:
  bool AnyConversionChecked() const;
  void OkUpdate();

  ConvMainServices services_;
  std::vector<bool> ticked_;
  std::string directory_;
  ConvMainView* view_ = nullptr;
};

}  // namespace hv::window
