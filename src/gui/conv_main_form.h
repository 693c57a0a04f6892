// The converter's one window in Qt: the data directory, the ticks of the three
// conversions, OK and Cancel. A view over the shared window behaviour.
#pragma once

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <string>

#include "window/conv_main.h"

namespace hv::gui {

// Closing the window (a completed run, Cancel, Esc) emits finished(), which ends the
// program.
class TfmConvMain : public QDialog, private window::ConvMainView {
 public:
  // Builds the controls over a behaviour made from `services` (every entry ticked, the
  // default directory in the edit box).
  explicit TfmConvMain(window::ConvMainServices services, QWidget* parent = nullptr);

  window::ConvMain& Behaviour() { return behaviour_; }
  // The edit box's text, UTF-8.
  std::string DataDirectory() const { return behaviour_.DataDirectory(); }
  void SetDataDirectory(const std::string& directory) { behaviour_.SetDataDirectory(directory); }

  // Handlers, public so that the program and tests can reach what the user can.
  void actOKExecute() { behaviour_.OkExecute(); }
  void actBrowseDirectoryExecute() { behaviour_.BrowseExecute(); }
  void btnCancelClick() { behaviour_.CancelClick(); }

 private:
  // The stored size is the smallest first size: when first shown, the window grows
  // where the entries' texts would not show whole at this font and DPI.
  void showEvent(QShowEvent* event) override;
  void FitEntries();
  // The constructor's parts, in the order it runs them (Qt's examples build a dialog
  // so): the window's own settings, the actions, each group of controls (made, laid
  // out and returned for the form's layout), then the signals and the list's items.
  void SetUpWindow();
  void CreateActions();
  QGroupBox* CreateDirectoryGroup();
  QGroupBox* CreateFilesGroup();
  QWidget* CreateButtonPanel();
  void NameControls();  // the names and mnemonics assistive technology reads
  void ConnectControls();
  void FillFileList();

  void ShowDirectory(const std::string& text) override;
  void ShowOkEnabled(bool enabled) override;
  void FocusDirectory() override;
  void Close() override;

  window::ConvMain behaviour_;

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
  bool first_size_fitted_ = false;
};

}  // namespace hv::gui
