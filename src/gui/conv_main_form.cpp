#include "gui/conv_main_form.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/group_mnemonic.h"
#include "window/accessible_texts.h"

namespace hv::gui {
namespace {

// The window's measures in pixels at 96 dots per inch.
constexpr int kFormWidth = 412;
constexpr int kFormHeight = 242;
constexpr int kFormMinWidth = 400;
constexpr int kFormMinHeight = 200;
constexpr int kFormLeft = 342;
constexpr int kFormTop = 235;
constexpr int kFormBorder = 4;
constexpr int kFontPoints = 8;
constexpr int kGroupEdge = 2;
constexpr int kDirectoryInset = 8;
constexpr int kDirectoryGap = 7;
constexpr int kBrowseButtonWidth = 21;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 11;
constexpr int kButtonPanelHeight = 31;
constexpr int kListPanelBorder = 4;

// Qt (6.4) tells assistive technology nothing when an entry is ticked or unticked, so a
// screen reader would not say it: the entry's checked state is announced as changed.
void AnnounceTick(QListWidget* list, int row) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* list_interface = QAccessible::queryAccessibleInterface(list);
  QAccessibleInterface* entry = list_interface != nullptr ? list_interface->child(row) : nullptr;
  if (entry == nullptr) return;
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(entry, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

TfmConvMain::TfmConvMain(window::ConvMainServices services, QWidget* parent)
    : QDialog(parent), behaviour_(std::move(services)) {
  SetUpWindow();
  CreateActions();

  auto* form_layout = new QVBoxLayout(this);
  form_layout->setContentsMargins(kFormBorder, kFormBorder, kFormBorder, kFormBorder);
  form_layout->setSpacing(0);
  form_layout->addWidget(CreateDirectoryGroup());
  form_layout->addWidget(CreateFilesGroup(), 1);
  form_layout->addWidget(CreateButtonPanel());
  NameControls();

  setTabOrder(edtDirectory, btnBrowseDirectory);
  setTabOrder(btnBrowseDirectory, clbFilesToConvert);
  setTabOrder(clbFilesToConvert, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtDirectory->setFocus();

  ConnectControls();
  FillFileList();
  behaviour_.Attach(*this);
}

void TfmConvMain::SetUpWindow() {
  setObjectName("fmConvMain");
  setWindowTitle(kApplicationTitle);
  // A main window rather than a dialog: resizable, with the usual title buttons.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setMinimumSize(kFormMinWidth, kFormMinHeight);
  resize(kFormWidth, kFormHeight);
  move(kFormLeft, kFormTop);
  // The layout's measures assume an 8-point face, the platform's own family.
  QFont face = font();
  face.setPointSize(kFontPoints);
  setFont(face);
}

void TfmConvMain::CreateActions() {
  actOK = new QAction(window::kOkCaption, this);
  actOK->setObjectName("actOK");
  actBrowseDirectory = new QAction(window::kBrowseHint, this);
  actBrowseDirectory->setObjectName("actBrowseDirectory");
  actBrowseDirectory->setToolTip(window::kBrowseHint);
  actBrowseDirectory->setShortcut(QKeySequence(Qt::Key_F4));
  addAction(actOK);
  addAction(actBrowseDirectory);
}

QGroupBox* TfmConvMain::CreateDirectoryGroup() {
  gbxDirectory = new QGroupBox(window::kDirectoryGroupCaption, this);
  gbxDirectory->setObjectName("gbxDirectory");
  gbxDirectory->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* directory_layout = new QHBoxLayout(gbxDirectory);
  QMargins margins = directory_layout->contentsMargins();
  directory_layout->setContentsMargins(kDirectoryInset, margins.top(), kDirectoryInset, margins.bottom());
  directory_layout->setSpacing(kDirectoryGap);
  edtDirectory = new QLineEdit(gbxDirectory);
  edtDirectory->setObjectName("edtDirectory");
  btnBrowseDirectory = new QPushButton(window::kBrowseCaption, gbxDirectory);
  btnBrowseDirectory->setObjectName("btnBrowseDirectory");
  btnBrowseDirectory->setToolTip(actBrowseDirectory->toolTip());
  btnBrowseDirectory->setFixedSize(kBrowseButtonWidth, edtDirectory->sizeHint().height());
  directory_layout->addWidget(edtDirectory);
  directory_layout->addWidget(btnBrowseDirectory);
  return gbxDirectory;
}

QGroupBox* TfmConvMain::CreateFilesGroup() {
  gbxFilesToConvert = new QGroupBox(window::kFilesGroupCaption, this);
  gbxFilesToConvert->setObjectName("gbxFilesToConvert");
  auto* files_layout = new QVBoxLayout(gbxFilesToConvert);
  auto* list_panel = new QWidget(gbxFilesToConvert);
  auto* panel_layout = new QVBoxLayout(list_panel);
  panel_layout->setContentsMargins(kListPanelBorder, kListPanelBorder, kListPanelBorder, kListPanelBorder);
  clbFilesToConvert = new QListWidget(list_panel);
  clbFilesToConvert->setObjectName("clbFilesToConvert");
  panel_layout->addWidget(clbFilesToConvert);
  files_layout->setContentsMargins(kGroupEdge, files_layout->contentsMargins().top(), kGroupEdge, kGroupEdge);
  files_layout->addWidget(list_panel);
  return gbxFilesToConvert;
}

QWidget* TfmConvMain::CreateButtonPanel() {
  pnlButtons = new QWidget(this);
  pnlButtons->setObjectName("pnlButtons");
  pnlButtons->setFixedHeight(kButtonPanelHeight);
  auto* buttons_layout = new QHBoxLayout(pnlButtons);
  buttons_layout->setContentsMargins(0, kButtonPanelHeight - kButtonHeight, 0, 0);
  buttons_layout->setSpacing(kButtonGap);
  btnOK = new QPushButton(actOK->text(), pnlButtons);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnOK->setFixedSize(kButtonWidth, kButtonHeight);
  btnCancel = new QPushButton(window::kCancelCaption, pnlButtons);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setFixedSize(kButtonWidth, kButtonHeight);
  buttons_layout->addStretch(1);
  buttons_layout->addWidget(btnOK);
  buttons_layout->addWidget(btnCancel);
  return pnlButtons;
}

void TfmConvMain::NameControls() {
  // Screen readers would read the group's title for the box, "..." for the button and
  // nothing for the list.
  edtDirectory->setAccessibleName(window::kDirectoryAccessibleName);
  btnBrowseDirectory->setAccessibleName(window::kBrowseAccessibleName);
  btnBrowseDirectory->setAccessibleDescription(window::kBrowseHint);
  clbFilesToConvert->setAccessibleName(window::kFilesAccessibleName);
  btnOK->setAccessibleName(window::kOkAccessibleName);
  btnCancel->setAccessibleName(window::kCancelAccessibleName);
  new GroupMnemonic(gbxDirectory, edtDirectory);
  new GroupMnemonic(gbxFilesToConvert, clbFilesToConvert);
}

void TfmConvMain::ConnectControls() {
  // The button shows the action's caption and state, as a linked control does.
  connect(actOK, &QAction::changed, this, [this] {
    btnOK->setText(actOK->text());
    btnOK->setEnabled(actOK->isEnabled());
  });
  connect(btnOK, &QPushButton::clicked, actOK, &QAction::trigger);
  connect(actOK, &QAction::triggered, this, &TfmConvMain::actOKExecute);
  connect(btnBrowseDirectory, &QPushButton::clicked, actBrowseDirectory, &QAction::trigger);
  connect(actBrowseDirectory, &QAction::triggered, this, &TfmConvMain::actBrowseDirectoryExecute);
  connect(btnCancel, &QPushButton::clicked, this, &TfmConvMain::btnCancelClick);
  // Qt has no idle-time update; the behaviour re-checks OK on every change of the two
  // inputs, which gives the same state at every moment the user can see or use it.
  connect(edtDirectory, &QLineEdit::textChanged, this,
          [this](const QString& text) { behaviour_.DirectoryEdited(text.toStdString()); });
  connect(clbFilesToConvert, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    int row = clbFilesToConvert->row(item);
    AnnounceTick(clbFilesToConvert, row);
    behaviour_.TickChanged(static_cast<std::size_t>(row), item->checkState() == Qt::Checked);
  });
}

void TfmConvMain::FillFileList() {
  for (std::size_t i = 0; i < behaviour_.Entries().size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(behaviour_.Entries()[i].caption));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(behaviour_.Ticked(i) ? Qt::Checked : Qt::Unchecked);
    // Qt knows the entry is checkable, but its AT-SPI bridge (6.4) does not pass that on.
    item->setData(Qt::AccessibleDescriptionRole, QString(window::kEntryAccessibleDescription));
    clbFilesToConvert->addItem(item);
  }
}

void TfmConvMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!first_size_fitted_) FitEntries();
  first_size_fitted_ = true;
}

void TfmConvMain::FitEntries() {
  // Only now are the controls shown, and so laid out.
  layout()->activate();
  const int frame = 2 * clbFilesToConvert->frameWidth();
  int rows_height = 0;
  for (int row = 0; row < clbFilesToConvert->count(); ++row) rows_height += clbFilesToConvert->sizeHintForRow(row);
  const int grow_width = std::max(0, clbFilesToConvert->sizeHintForColumn(0) + frame - clbFilesToConvert->width());
  const int grow_height = std::max(0, rows_height + frame - clbFilesToConvert->height());
  if (grow_width > 0 || grow_height > 0) resize(width() + grow_width, height() + grow_height);
}

void TfmConvMain::ShowDirectory(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // Typing runs from textChanged through DirectoryEdited and may come back here with the same
  // text. Setting it again would move the cursor to the end and drop the undo history.
  if (edtDirectory->text() != shown) edtDirectory->setText(shown);
}

// Sets the action, and the button follows through the changed signal.
void TfmConvMain::ShowOkEnabled(bool enabled) { actOK->setEnabled(enabled); }

void TfmConvMain::FocusDirectory() { edtDirectory->setFocus(); }

void TfmConvMain::Close() { close(); }

}  // namespace hv::gui
