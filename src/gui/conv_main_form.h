// The converter's one window: the data directory, the ticks of the three conversions,
// OK and Cancel.
#pragma once

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "gui/folder_browser.h"
#include "platform/file_system.h"
#include "platform/message_boxes.h"

namespace hv::gui {

inline constexpr const char* kBrowseHint = "Browse for installation directory";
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

// Closing the window (a completed run, Cancel, Esc) emits finished(), which ends the
// program.
class TfmConvMain : public QDialog {
 public:
  // Builds the controls, ticks every entry, then fills the edit box with the default.
  explicit TfmConvMain(ConvMainServices services, QWidget* parent = nullptr);

  // The edit box's text, UTF-8.
  std::string DataDirectory() const;
  void SetDataDirectory(const std::string& directory);

  // Handlers, public so that the program and tests can reach what the user can.
  void actOKUpdate();
  void actOKExecute();
  void actBrowseDirectoryExecute();
  void btnCancelClick();

 private:
  bool AnyConversionChecked() const;

  ConvMainServices services_;

  QGroupBox* gbxDirectory;
  QLineEdit* edtDirectory;
  QPushButton* btnBrowseDirectory;
  QGroupBox* gbxFilesToConvert;
  QListWidget* clbFilesToConvert;
  QWidget* pnlButtons;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QAction* actOK;
  QAction* actBrowseDirectory;
};

}  // namespace hv::gui
