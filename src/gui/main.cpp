// HVConverter: the converter's window.
#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "convert/program_state.h"
#include "gui/conv_main_form.h"
#include "gui/qt_services.h"
#include "platform/signals.h"
#include "window/program.h"
#include "window/window_usage.h"

namespace {

bool Unset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

// Qt aborts when its platform finds no display; say why, and what works without one,
// before it starts. Another platform (offscreen, vnc, ...) is Qt's own business.
std::optional<std::string> MissingDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return std::nullopt;
  std::string platform = Unset("QT_QPA_PLATFORM") ? "" : std::getenv("QT_QPA_PLATFORM");
  if (platform.rfind("wayland", 0) == 0)
    return Unset("WAYLAND_DISPLAY") ? std::optional<std::string>("WAYLAND_DISPLAY is not set") : std::nullopt;
  if (platform.empty() || platform.rfind("xcb", 0) == 0) {
    if (!Unset("DISPLAY") || (platform.empty() && !Unset("WAYLAND_DISPLAY"))) return std::nullopt;
    return "DISPLAY is not set";
  }
  return std::nullopt;
}

// Qt also ends the program when its platform cannot reach a display that is named (a
// DISPLAY whose server is gone, say): while the application starts, that end is said the
// converter's way, without the platform's own account of it.
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::string why = Unset("DISPLAY") ? std::string("no platform of Qt could start")
                                       : std::string("DISPLAY ") + std::getenv("DISPLAY") + " cannot be reached";
    std::cerr << "HVConverter: cannot open a window: no display (" << why << "); hvconvert converts without one\n";
    std::_Exit(1);
  }
  if (context.category != nullptr && std::strncmp(context.category, "qt.qpa.", 7) == 0) return;
  std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  hv::FailWritesPastTheFileSizeLimit();
  // Answered before Qt starts, so that they need no display.
  if (argc >= 2 && hv::window::AsksForHelp(argv[1])) {
    std::cout << hv::window::kWindowUsage;
    return 0;
  }
  if (argc >= 2 && hv::window::AsksForVersion(argv[1])) {
    std::cout << "HVConverter " << HV_VERSION << " (" << hv::kApplicationTitle << ")\n";
    return 0;
  }
  if (std::optional<std::string> missing = MissingDisplay(argc, argv)) {
    std::cerr << "HVConverter: cannot open a window: no display (" << *missing
              << "); hvconvert converts without one\n";
    return 1;
  }
  // QApplication takes its own options (-platform, -style, ...) out of argv.
  qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(nullptr);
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
