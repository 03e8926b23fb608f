// pavfarewell8: the uninstaller shows this form; exit code 0 once "Uninstall" was pressed,
// 1 when the window was closed.
#include <QApplication>

#include "farewell/ui/uninstall_form.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the form's own end decides the exit code

  const auto settings_dir = pav::platform::user_settings_dir();
  TfUninstall::Setup setup;
  setup.settings = pav::farewell::read_feedback_settings(settings_dir / "settings2.cfg");
  setup.os_text = pav::platform::os_description();
  setup.error_report = settings_dir / "error2.json";
  setup.sender = pav::farewell::send_feedback;

  TfUninstall form(std::move(setup));
  QObject::connect(&form, &TfUninstall::finished, &app, [&app](int code) { app.exit(code); }, Qt::QueuedConnection);
  form.show();
  return app.exec();
}
