// The real message boxes, folder browser and wait cursor of the window.
#pragma once

#include <QWidget>

#include "window/folder_browser.h"
#include "platform/message_boxes.h"

namespace hv::gui {

// Modal QMessageBox with the caption and icon of the kind. `parent` (may be null) is
// the window the box belongs to.
class QtMessageBoxes : public MessageBoxes {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override;
  // `more` as the box's informative text, `details` as its detailed text.
  MessageAnswer ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                const std::string& more, const std::string& details) override;

 private:
  QWidget* parent_ = nullptr;
};

class QtFolderBrowser : public window::FolderBrowser {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }
  std::optional<std::string> Browse(const std::string& prompt) override;

 private:
  QWidget* parent_ = nullptr;
};

// The application's override cursor; nested calls are not counted.
class QtWaitCursor : public WaitCursor {
 public:
  ~QtWaitCursor() override { SetBusy(false); }
  void SetBusy(bool busy) override;

 private:
  bool busy_ = false;
};

}  // namespace hv::gui
