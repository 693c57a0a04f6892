/*
 * Puts messages, the folder choice and the busy cursor on the screen with Qt, converting between
 * the program's UTF-8 strings and QString on the way. The message box and the folder dialog are
 * modal and return only once the user has answered.
 */
#include "gui/qt_services.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>

#include "core/format.h"

namespace hv::gui {

// Empty extra texts leave out both extra parts of the box.
MessageAnswer QtMessageBoxes::Show(MessageKind kind, MessageButtons buttons, const std::string& text) {
  return ShowWithDetails(kind, buttons, text, "", "");
}

MessageAnswer QtMessageBoxes::ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                              const std::string& more, const std::string& details) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (kind) {
    case MessageKind::kWarning: icon = QMessageBox::Warning; break;
    case MessageKind::kError:
    case MessageKind::kDefaultError: icon = QMessageBox::Critical; break;
    case MessageKind::kInformation: icon = QMessageBox::Information; break;
    case MessageKind::kPlain: break;
  }
  QMessageBox::StandardButtons standard =
      buttons == MessageButtons::kYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Ok);
  QMessageBox box(icon, QString::fromStdString(MessageCaption(kind, kApplicationTitle)),
                  QString::fromStdString(EscapeMessage(text)), standard, parent_);
  box.setTextFormat(Qt::PlainText);  // file names and messages are never markup
  if (!more.empty()) {
    box.setInformativeText(QString::fromStdString(EscapeMessage(more)));
    // The informative label guesses the format of its text; paths are never markup.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel")) label->setTextFormat(Qt::PlainText);
  }
  if (!details.empty()) box.setDetailedText(QString::fromStdString(EscapeMessage(details)));
  // Esc in a Yes/No box answers No, because Qt takes a lone button of the No role as the escape
  // button.
  switch (box.exec()) {
    case QMessageBox::Yes: return MessageAnswer::kYes;
    case QMessageBox::No: return MessageAnswer::kNo;
    default: return MessageAnswer::kOk;
  }
}

std::optional<std::string> QtFolderBrowser::Browse(const std::string& prompt) {
  QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The desktop folder may not exist, so the home folder stands in.
  if (!QDir(start).exists()) start = QDir::homePath();
  QString folder = QFileDialog::getExistingDirectory(parent_, QString::fromStdString(prompt), start,
                                                     QFileDialog::ShowDirsOnly);
  // Qt gives an empty string when the dialog is cancelled.
  if (folder.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(folder).toStdString();
}

void QtWaitCursor::SetBusy(bool busy) {
  // Qt stacks override cursors and wants one restore for each set. This check keeps at most one of
  // ours on the stack, so true, true, false ends with the normal cursor, and the destructor's call
  // does nothing when idle.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

}  // namespace hv::gui
