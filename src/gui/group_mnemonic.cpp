#include "gui/group_mnemonic.h"

#include <QEvent>

namespace hv::gui {

GroupMnemonic::GroupMnemonic(QGroupBox* group, QWidget* target) : QObject(group), target_(target) {
  group->installEventFilter(this);
}

bool GroupMnemonic::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Shortcut) return QObject::eventFilter(watched, event);
  // The shortcut reason makes an edit box select its text, as a dialog's mnemonic does.
  target_->setFocus(Qt::ShortcutFocusReason);
  return true;
}

}  // namespace hv::gui
