// HVConverter: the converter's window.
#include <QApplication>

#include <cstring>
#include <iostream>

#include "convert/program_state.h"
#include "gui/conv_main_form.h"
#include "gui/qt_services.h"
#include "platform/signals.h"
#include "window/program.h"

int main(int argc, char** argv) {
  hv::FailWritesPastTheFileSizeLimit();
  // Answered before Qt starts, so that it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "HVConverter " << HV_VERSION << " (" << hv::kApplicationTitle << ")\n";
    return 0;
  }
  // QApplication takes its own options (-platform, -style, ...) out of argv.
  QApplication app(argc, argv);
  QApplication::setApplicationName(hv::kApplicationTitle);
  QApplication::setApplicationVersion(HV_VERSION);

  hv::ProgramState state(hv::AnsiCodePage());

  int status = 0;
  {
    hv::gui::QtMessageBoxes boxes;
    hv::gui::QtFolderBrowser browser;
    hv::gui::QtWaitCursor cursor;
    hv::gui::TfmConvMain fmConvMain(hv::window::ProgramServices(boxes, browser, cursor, state));
    boxes.SetParent(&fmConvMain);
    browser.SetParent(&fmConvMain);
    hv::window::ApplyCommandLine(fmConvMain.Behaviour(), std::vector<std::string>(argv + 1, argv + argc));
    QObject::connect(&fmConvMain, &QDialog::finished, &app, &QCoreApplication::quit);
    fmConvMain.show();
    status = app.exec();
  }

  return status;
}
