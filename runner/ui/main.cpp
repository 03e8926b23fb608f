// pavrunner8: takes one conversion job, runs the engine on it and shows its progress.
#include <QApplication>

#include "runner/logic/engine_run.h"
#include "runner/ui/main_window.h"

int main(int argc, char** argv) {
  // Tools the engine leaves behind become ours, so "Stop" and "Close" can end them.
  pav::runner::become_subreaper();
  // The job's arguments as given, before Qt takes out the options it knows.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  QApplication app(argc, argv);
  pav::runner::TfMain w(args, pav::runner::RunnerPaths::from_environment());
  if (w.shows_window()) w.show();
  app.exec();
  return 0;
}
