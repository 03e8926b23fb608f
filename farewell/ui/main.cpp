// pavfarewell8: the uninstaller shows this form; exit code 0 once "Uninstall" was pressed,
// 1 when the window was closed.
#include <QApplication>
#include <QSysInfo>

#include "farewell/ui/feedback_transport.h"
#include "farewell/ui/uninstall_form.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the form's own end decides the exit code

  const auto settings_dir = pav::platform::user_settings_dir();
  TfUninstall::Setup setup;
  setup.settings = pav::farewell::read_feedback_settings(settings_dir / "settings2.cfg");
  setup.os_text = os_text();
  setup.error_report = settings_dir / "error2.json";
  setup.sender = https_sender();

  TfUninstall form(std::move(setup));
  QObject::connect(&form, &TfUninstall::finished, &app, [&app](int code) { app.exit(code); }, Qt::QueuedConnection);
  form.show();
  return app.exec();
}
