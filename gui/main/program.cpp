// Pictavo8: the GUI program.
#include <QApplication>

#include "gui/main/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  pav::gui::TfMain window;
  window.show();
  return app.exec();
}
