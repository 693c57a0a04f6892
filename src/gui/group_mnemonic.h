// A group box's mnemonic (Alt+letter of its title) that moves the focus to one chosen
// control. Qt's own sends it to the child that last had the focus, so Alt+D could land
// on the browse button, where typed text goes nowhere.
#pragma once

#include <QGroupBox>
#include <QObject>
#include <QWidget>

namespace hv::gui {

class GroupMnemonic : public QObject {
 public:
  // Lives as long as `group`, which it is made a child of.
  GroupMnemonic(QGroupBox* group, QWidget* target);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* target_;
};

}  // namespace hv::gui
