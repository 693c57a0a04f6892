// HVConverter: the converter's window.
#include <QApplication>

#include "convert/config_path.h"
#include "convert/conversion.h"
#include "convert/program_lifetime.h"
#include "gui/conv_main_form.h"
#include "gui/program.h"
#include "gui/qt_services.h"
#include "platform/file_system.h"
#include "platform/message_boxes.h"

int main(int argc, char** argv) {
  // QApplication takes its own options (-platform, -style, ...) out of argv.
  QApplication app(argc, argv);
  QApplication::setApplicationName(hv::kApplicationTitle);

  hv::ProgramLifetime lifetime;

  int status = 0;
  {
    hv::gui::QtMessageBoxes boxes;
    hv::gui::QtFolderBrowser browser;
    hv::gui::QtWaitCursor cursor;
    hv::gui::TfmConvMain fmConvMain({hv::RealFileSystem(), boxes, browser, cursor, lifetime.State(),
                                     hv::StandardConversions(),
                                     [] { return hv::GetConfigPathFromRegistry(); }});
    boxes.SetParent(&fmConvMain);
    browser.SetParent(&fmConvMain);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::optional<std::string> directory = hv::gui::CommandLineDirectory(arguments))
      fmConvMain.SetDataDirectory(*directory);
    QObject::connect(&fmConvMain, &QDialog::finished, &app, &QCoreApplication::quit);
    fmConvMain.show();
    status = app.exec();
  }

  return status;
}
