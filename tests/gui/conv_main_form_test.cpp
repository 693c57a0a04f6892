// The Qt window driven as a user would: typing, ticking, keys, and the boxes it shows,
// with fake conversions, boxes, browser and cursor; and the real Qt boxes, browser and
// cursor.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "gui/conv_main_form.h"
#include "gui/qt_services.h"
#include "support/fixtures.h"
#include "support/window_fakes.h"

namespace hv::gui {
namespace {

// Puts a newline between entries, so one comparison checks the content, number and order of
// everything the fakes recorded, and a mismatch prints the whole log.
QString Joined(const test::WindowLog& log) { return QString::fromStdString(test::Joined(log)); }

}  // namespace

// Qt Test runs each private slot as a test on this one object, with init() before it and cleanup()
// after it. The fakes all write to log_, which is how tests see the order of events across boxes,
// browser, cursor and conversions. log_ has to stay declared ahead of the fakes built from it, and
// window_ last, so that it is destroyed first.
class ConvMainFormTest : public QObject {
  Q_OBJECT

 private:
  test::WindowLog log_;
  test::FakeBoxes boxes_{log_};
  test::FakeBrowser browser_{log_};
  test::FakeCursor cursor_{log_};
  ProgramState state_{CodePage::Get(1252)};
  test::FakeConversions conversions_{log_};
  std::unique_ptr<test::ScratchDir> scratch_;
  std::unique_ptr<TfmConvMain> window_;

  // Replaces any window a test opened earlier. Controls are looked up anew on each access, so
  // Edit(), List() and Ok() follow the replacement, while pointers and signal spies taken from the
  // earlier window don't.
  TfmConvMain& Open(const std::string& default_directory) {
    window_ = std::make_unique<TfmConvMain>(window::ConvMainServices{
        RealFileSystem(), boxes_, browser_, cursor_, state_, conversions_.Entries(),
        [default_directory] { return default_directory; }});
    window_->show();
    window_->activateWindow();
    // QVERIFY contains a bare return, which a function returning a reference can't hold, hence the
    // void lambda. Waiting for activation matters because the focus checks and the F4 shortcut
    // depend on an active window.
    [&] { QVERIFY(QTest::qWaitForWindowActive(window_.get())); }();
    return *window_;
  }

  template <typename T>
  T* Control(const char* name) {
    // The search is recursive, so controls inside the group boxes are found too. A wrong name or
    // type ends the whole run with the name printed, instead of a null pointer being used later.
    T* control = window_->findChild<T*>(name);
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  QLineEdit* Edit() { return Control<QLineEdit>("edtDirectory"); }
  QListWidget* List() { return Control<QListWidget>("clbFilesToConvert"); }
  QPushButton* Ok() { return Control<QPushButton>("btnOK"); }

  // Ticks or unticks an entry the way the keyboard does it.
  void Toggle(int row) {
    // Space acts on the current row, so the row has to be selected first. The focus stays in the
    // list afterwards, which some tests rely on and others undo.
    List()->setFocus();
    List()->setCurrentRow(row);
    QTest::keyClick(List(), Qt::Key_Space);
  }

  std::string Dir() const { return scratch_->Path(); }

 private slots:
  void init() {
    // The fakes live as long as the test object, so a log, failing key or browser answer from one
    // test would otherwise reach the next.
    log_.clear();
    conversions_.failing_key.clear();
    browser_.answer.reset();
    // A directory with which the window goes on to convert; a plain ScratchDir gets the warning
    // that there is nothing to convert instead.
    scratch_ = std::make_unique<test::FakeDataDir>();
  }
  // Runs after a failed test as well, so no window stays open to take the focus from the next one.
  void cleanup() { window_.reset(); }

  void LaysOutTheControls() {
    TfmConvMain& window = Open(Dir());
    QCOMPARE(window.objectName(), QString("fmConvMain"));
    QCOMPARE(window.windowTitle(), QString("Halvorne 1.1 to 1.2 Converter"));
    QVERIFY(window.width() >= 412 && window.height() >= 242);  // the stored size, or more for the entries
    QCOMPARE(window.minimumSize(), QSize(400, 200));
    QCOMPARE(Control<QGroupBox>("gbxDirectory")->title(), QString("Halvorne 1.1 Data/Installation &Directory"));
    QCOMPARE(Control<QGroupBox>("gbxFilesToConvert")->title(), QString("&Files to Convert"));
    auto* browse = Control<QPushButton>("btnBrowseDirectory");
    QCOMPARE(browse->text(), QString("..."));
    QCOMPARE(browse->toolTip(), QString("Browse for installation directory"));
    QCOMPARE(Ok()->text(), QString("OK"));
    QVERIFY(Ok()->isDefault());
    QCOMPARE(Control<QPushButton>("btnCancel")->text(), QString("Cancel"));
    auto* browse_action = Control<QAction>("actBrowseDirectory");
    QCOMPARE(browse_action->shortcut(), QKeySequence(Qt::Key_F4));
    QCOMPARE(browse_action->text(), QString("Browse for installation directory"));
    QCOMPARE(Control<QAction>("actOK")->text(), QString("OK"));

    // The window is opened with the fake entries, so this also checks that they carry the same
    // captions in the same order as the real ones.
    std::vector<ConversionEntry> standard = StandardConversions();
    QCOMPARE(List()->count(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(List()->item(i)->text(), QString::fromStdString(standard[i].caption));
      QCOMPARE(List()->item(i)->checkState(), Qt::Checked);
    }
    // A literal, because the loop above compares two computed captions and would accept a change
    // made to both.
    QCOMPARE(List()->item(0)->text(), QString("Rodedira Dozir (Fave.fav to FavoriteFiles.xml)"));

    // Tab order: edit, browse, list, OK, Cancel, and round again (OK is enabled here).
    QVERIFY(Edit()->hasFocus());
    // The walk starts in the edit, so the edit comes last: five Tabs close the circle. A disabled
    // OK would be skipped by Tab, which is why the window is opened with a directory filled in.
    const char* order[] = {"btnBrowseDirectory", "clbFilesToConvert", "btnOK", "btnCancel", "edtDirectory"};
    for (const char* name : order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString(name));
    }
  }

  void ResizingKeepsTheAnchors() {
    TfmConvMain& window = Open("");
    auto* browse = Control<QPushButton>("btnBrowseDirectory");
    auto* cancel = Control<QPushButton>("btnCancel");
    // The right edge is mapped into window coordinates because a control's own position is
    // relative to its parent. With a window 412 wide and a right edge at 400, the gap is 12.
    auto right_gap = [&](QWidget* w) { return window.width() - w->mapTo(&window, QPoint(w->width(), 0)).x(); };
    auto bottom_gap = [&](QWidget* w) { return window.height() - w->mapTo(&window, QPoint(0, w->height())).y(); };
    int edit_width = Edit()->width(), list_height = List()->height(), list_width = List()->width();
    int browse_gap = right_gap(browse), cancel_gap = right_gap(cancel), cancel_bottom = bottom_gap(cancel);
    int edit_top = Edit()->mapTo(&window, QPoint(0, 0)).y();
    // Growth is added to whatever size the window opened with, so the expected differences hold on
    // any font: 412 by 242 would become 600 by 400.
    QSize grown = window.size() + QSize(188, 158);
    window.resize(grown);
    // The window system may apply a resize later, so the size is polled before anything is
    // measured.
    QTRY_COMPARE(window.size(), grown);
    QCOMPARE(Edit()->width(), edit_width + 188);
    QCOMPARE(List()->width(), list_width + 188);
    QCOMPARE(List()->height(), list_height + 158);
    QCOMPARE(right_gap(browse), browse_gap);
    QCOMPARE(right_gap(cancel), cancel_gap);
    QCOMPARE(bottom_gap(cancel), cancel_bottom);
    QCOMPARE(Edit()->mapTo(&window, QPoint(0, 0)).y(), edit_top);
    QCOMPARE(Ok()->size(), QSize(75, 25));
  }

  // At the stored size the second entry's text does not fit the platform's 8-point face;
  // a wider face widens the window further.
  void FirstSizeShowsEveryEntryWhole() {
    const QFont standard = QApplication::font();
    // The empty name stands for the unchanged application font.
    for (const char* family : {"", "DejaVu Sans Mono"}) {
      QFont face = standard;
      if (*family != '\0') face.setFamily(family);
      QApplication::setFont(face);
      TfmConvMain& window = Open("");
      // Restored before the first check, because a failing check returns from the method and would
      // leave the other face to later tests.
      QApplication::setFont(standard);
      // The list lays out its items after showing; until the last row has a height, the scroll bar
      // and rectangle checks would say nothing.
      QTRY_VERIFY(List()->visualItemRect(List()->item(2)).height() > 0);
      QVERIFY2(!List()->horizontalScrollBar()->isVisible(), family);
      QVERIFY2(!List()->verticalScrollBar()->isVisible(), family);
      for (int row = 0; row < List()->count(); ++row) {
        QRect entry = List()->visualItemRect(List()->item(row));
        QVERIFY2(List()->viewport()->rect().contains(entry), family);
        // A row at least as wide as the column's size hint has room for the longest caption.
        QVERIFY(entry.width() >= List()->sizeHintForColumn(0));
      }
      QVERIFY(window.width() >= 412 && window.height() >= 242);
      QCOMPARE(window.minimumSize(), QSize(400, 200));
    }
  }

  void TakesTheDefaultDirectory() {
    Open(Dir());
    QCOMPARE(Edit()->text().toStdString(), Dir());
    QVERIFY(Ok()->isEnabled());
  }

  void EnablesOkForTextAndATick() {
    Open("");
    // All entries start ticked, so the missing text alone keeps OK disabled here.
    QVERIFY(!Ok()->isEnabled());
    QTest::keyClicks(Edit(), " ");
    QVERIFY(Ok()->isEnabled());  // not trimmed, not tested for existence
    for (int row = 0; row < 3; ++row) Toggle(row);
    QCOMPARE(List()->item(2)->checkState(), Qt::Unchecked);
    QVERIFY(!Ok()->isEnabled());
    Toggle(1);
    QVERIFY(Ok()->isEnabled());
    // Row 1 is still ticked, so this isolates the other condition: a tick without text.
    Edit()->clear();
    QVERIFY(!Ok()->isEnabled());
    QVERIFY(!Control<QAction>("actOK")->isEnabled());
  }

  void EnterPressesOkOnlyWhenEnabled() {
    Open("");
    Edit()->setFocus();
    QTest::keyClick(Edit(), Qt::Key_Return);
    QVERIFY(log_.empty());
    QVERIFY(window_->isVisible());

    QTest::keyClicks(Edit(), "/no/such/dir");
    for (int row = 0; row < 3; ++row) Toggle(row);
    // There is text now but no tick, so Enter still has to do nothing.
    QTest::keyClick(List(), Qt::Key_Return);
    QVERIFY2(log_.empty(), qPrintable(Joined(log_)));

    Toggle(0);
    QTest::keyClick(List(), Qt::Key_Return);
    // Exactly one entry means the warning came without the cursor going busy or a conversion
    // starting.
    QCOMPARE(log_.size(), size_t{1});
    QCOMPARE(QString::fromStdString(log_[0]), QString("box warning [Warning] Directory \"/no/such/dir\" does not exist!"));

    // A focused button takes Enter for itself, as on Windows.
    log_.clear();
    auto* browse = Control<QPushButton>("btnBrowseDirectory");
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    // Had Enter gone to the default button, the log would show the missing directory warning
    // instead.
    QCOMPARE(Joined(log_), QString("browse Select installation directory"));
  }

  void MissingDirectoryWarnsWithTheTextAsTyped() {
    Open("");
    // The spaces at both ends show that the text is neither trimmed for the message nor changed in
    // the edit.
    std::string typed = " " + Dir() + "/gone ";
    QTest::keyClicks(Edit(), QString::fromStdString(typed));
    // The focus is moved away from the edit first, so that finding it there afterwards proves the
    // warning put it back.
    Ok()->setFocus();
    QTest::keyClick(Ok(), Qt::Key_Space);
    QCOMPARE(Joined(log_), QString::fromStdString("box warning [Warning] Directory \"" + typed + "\" does not exist!"));
    QVERIFY(Edit()->hasFocus());
    QVERIFY(window_->isVisible());
    QCOMPARE(Edit()->text().toStdString(), typed);
  }

  void ADirectoryWithoutOldFilesIsOneWarningAndNoRun() {
    test::ScratchDir empty;
    Open(empty.Path());
    Ok()->setFocus();
    QTest::keyClick(Ok(), Qt::Key_Space);
    // Comparing the whole log also proves that no cursor or conversion entry came before or after
    // the warning.
    QCOMPARE(Joined(log_),
             QString::fromStdString("box warning [Warning] " + test::NothingToConvert(empty.Path(), "").front().second));
    QVERIFY(Edit()->hasFocus());
    QVERIFY(window_->isVisible());
  }

  void BrowsingReplacesTheTextOrLeavesIt() {
    Open("/typed");
    browser_.answer = "/picked/folder";
    QTest::keyClick(window_.get(), Qt::Key_F4);
    QCOMPARE(Edit()->text(), QString("/picked/folder"));
    // An empty answer stands for a cancelled dialog, which must leave the earlier pick in the
    // edit.
    browser_.answer.reset();
    QTest::mouseClick(Control<QPushButton>("btnBrowseDirectory"), Qt::LeftButton);
    QCOMPARE(Edit()->text(), QString("/picked/folder"));
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_F4);  // from anywhere in the window
    QCOMPARE(Edit()->text(), QString("/picked/folder"));
    // The text alone can't show that the two cancelled attempts reached the browser; the three log
    // lines do.
    QCOMPARE(Joined(log_), QString("browse Select installation directory\n"
                                   "browse Select installation directory\n"
                                   "browse Select installation directory"));
  }

  void EscAndCancelClose() {
    Open(Dir());
    QSignalSpy finished(window_.get(), &QDialog::finished);
    QTest::keyClick(Edit(), Qt::Key_Escape);
    QVERIFY(!window_->isVisible());
    QCOMPARE(finished.count(), 1);

    Open(Dir());
    // The second Open() made a new window, so it needs a spy of its own.
    QSignalSpy finished_again(window_.get(), &QDialog::finished);
    QTest::mouseClick(Control<QPushButton>("btnCancel"), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
    QCOMPARE(finished_again.count(), 1);
    QVERIFY(log_.empty());
  }

  void AcceleratorsMoveTheFocusIntoTheGroups() {
    Open("typed");
    // Qt's own group mnemonic would go back to the browse button, the group's control
    // focused last.
    Control<QPushButton>("btnBrowseDirectory")->setFocus();
    List()->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
    QVERIFY(Edit()->hasFocus());
    // Arriving by accelerator selects the whole text, so typing replaces it.
    QCOMPARE(Edit()->selectedText(), QString("typed"));
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
    QVERIFY(List()->hasFocus());
  }

  void CompletedRunShowsTheMessageAndCloses() {
    Open(Dir());
    Toggle(0);  // an unticked entry is skipped
    QSignalSpy finished(window_.get(), &QDialog::finished);
    QTest::mouseClick(Ok(), Qt::LeftButton);
    // The directory was given without a final slash and the conversions receive it with one. The
    // cursor has to be back to default before the box appears, since the box waits for the user.
    QCOMPARE(Joined(log_), QString::fromStdString("cursor busy\n"
                                                  "convert proofreader " + Dir() + "/\n"
                                                  "convert codelib " + Dir() + "/\n"
                                                  "cursor default\n"
                                                  "box plain [Halvorne 1.1 to 1.2 Converter] Conversion process complete."));
    QVERIFY(!window_->isVisible());
    QCOMPARE(finished.count(), 1);
  }

  void FailureStopsTheRunAndKeepsTheWindow() {
    // Here the slash is already typed, and the expected log shows that no second one is added.
    Open(Dir() + "/");
    // Failing the second of three entries shows both sides: favorites has already run, and codelib
    // must not appear in the log.
    conversions_.failing_key = "proofreader";
    conversions_.failure_message = "Cannot open file " + Dir() + "/Dictionary.cds";
    QTest::mouseClick(Ok(), Qt::LeftButton);
    QCOMPARE(Joined(log_), QString::fromStdString("cursor busy\n"
                                                  "convert favorites " + Dir() + "/\n"
                                                  "convert proofreader " + Dir() + "/\n"
                                                  "cursor default\n"
                                                  "box default-error [Halvorne 1.1 to 1.2 Converter] "
                                                  "Cannot open file " + Dir() + "/Dictionary.cds."));
    QVERIFY(window_->isVisible());

    // The user can change the ticks and run again.
    log_.clear();
    // The earlier message had no final full stop and was shown with one added; this one has its
    // own and must not get a second.
    conversions_.failure_message = "Ends in a full stop.";
    QTest::mouseClick(Ok(), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(log_.back()),
             QString("box default-error [Halvorne 1.1 to 1.2 Converter] Ends in a full stop."));
    log_.clear();
    Toggle(1);
    QTest::mouseClick(Ok(), Qt::LeftButton);
    // With proofreader unticked, entry 0 is the busy cursor, 1 is favorites and 2 is codelib, so
    // the run passes the point where it stopped before.
    QCOMPARE(QString::fromStdString(log_[2]), QString::fromStdString("convert codelib " + Dir() + "/"));
    QVERIFY(!window_->isVisible());
  }

  void RendersToAPicture() {
    Open("/home/user/.wine/drive_c/Program Files/Halvorne/Data");
    QTest::qWait(50);  // the list lays out its items later
    QImage picture = window_->grab().toImage();
    // On a scaled screen the picture has more pixels than the window has units: at a ratio of 2, a
    // 412 wide window gives 824 pixels.
    QCOMPARE(picture.size() / picture.devicePixelRatio(), window_->size());
    QVERIFY(picture.save(HV_SNAPSHOT_DIR "/converter_window.png"));
  }

  // The real boxes: kind, caption, icon, text and the answer.
  void QtBoxesShowKindCaptionAndIcon() {
    struct Case {
      MessageKind kind;
      MessageButtons buttons;
      QMessageBox::Icon icon;
      QString caption;
      QMessageBox::StandardButton press;
      MessageAnswer answer;
    };
    // Warning, error and information boxes have captions of their own, while the plain and
    // default-error kinds take the application title. The two yes/no rows press different buttons,
    // so a fixed answer would fail one of them.
    const Case cases[] = {
        {MessageKind::kWarning, MessageButtons::kOk, QMessageBox::Warning, "Warning", QMessageBox::Ok, MessageAnswer::kOk},
        {MessageKind::kError, MessageButtons::kOk, QMessageBox::Critical, "Error", QMessageBox::Ok, MessageAnswer::kOk},
        {MessageKind::kPlain, MessageButtons::kOk, QMessageBox::NoIcon, kApplicationTitle, QMessageBox::Ok,
         MessageAnswer::kOk},
        {MessageKind::kDefaultError, MessageButtons::kOk, QMessageBox::Critical, kApplicationTitle, QMessageBox::Ok,
         MessageAnswer::kOk},
        {MessageKind::kWarning, MessageButtons::kYesNo, QMessageBox::Warning, "Warning", QMessageBox::No,
         MessageAnswer::kNo},
        {MessageKind::kInformation, MessageButtons::kYesNo, QMessageBox::Information, "Information",
         QMessageBox::Yes, MessageAnswer::kYes},
    };
    QtMessageBoxes boxes;
    for (const Case& c : cases) {
      bool seen = false;
      // Show() blocks until the box is closed, so the checks are queued beforehand and run inside
      // the box's own event loop. The captured references stay valid because Show() returns only
      // after that.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen = true;
        QCOMPARE(box->windowTitle(), c.caption);
        QCOMPARE(box->icon(), c.icon);
        QCOMPARE(box->text(), QString("<b>not markup</b>"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        box->button(c.press)->click();
      });
      QCOMPARE(boxes.Show(c.kind, c.buttons, "<b>not markup</b>"), c.answer);
      QVERIFY(seen);
    }
  }

  // The completion box: the report below its text, the skipped snippets behind its
  // details, neither of them read as markup.
  void QtMessageBoxShowsTheReportAndItsDetails() {
    QtMessageBoxes boxes;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen = true;
      QCOMPARE(box->text(), QString("Conversion process complete."));
      QCOMPARE(box->informativeText(), QString("codelib: <b>extended</b>\r\nfavorites: not ticked"));
      // The format checked on the box in the test above concerns its main text. The report sits in
      // a separate label, found by the object name Qt gives it, and its format is checked there.
      auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
      QVERIFY(informative != nullptr);
      QCOMPARE(informative->textFormat(), Qt::PlainText);
      QCOMPARE(box->detailedText(), QString("skipped: \\A (a snippet of that name exists)"));
      box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(boxes.ShowWithDetails(MessageKind::kPlain, MessageButtons::kOk, "Conversion process complete.",
                                   "codelib: <b>extended</b>\r\nfavorites: not ticked",
                                   "skipped: \\A (a snippet of that name exists)"),
             MessageAnswer::kOk);
    QVERIFY(seen);
  }

  void QtFolderBrowserOffersFoldersOnly() {
    QtFolderBrowser browser;
    bool seen = false;
    // Queued before Browse() for the same reason as with the boxes: the call returns only once the
    // dialog is closed.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen = true;
      QCOMPARE(dialog->windowTitle(), QString("Select installation directory"));
      QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
      QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
      dialog->reject();
    });
    // Rejecting the dialog has to give an empty answer, the case the fake browser imitates when
    // its answer is reset.
    QCOMPARE(browser.Browse("Select installation directory"), std::nullopt);
    QVERIFY(seen);
  }

  void QtWaitCursorSetsAndRestores() {
    QtWaitCursor cursor;
    cursor.SetBusy(true);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Qt keeps override cursors on a stack. Going busy twice must not push a second one, or the
    // single SetBusy(false) below would leave the wait cursor showing.
    cursor.SetBusy(true);
    cursor.SetBusy(false);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }
};

}  // namespace hv::gui

QTEST_MAIN(hv::gui::ConvMainFormTest)
#include "conv_main_form_test.moc"
