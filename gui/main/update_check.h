#pragma once
// The version query behind the About box: a GET of the address set as [Update] Version_url in
// settings2.cfg (empty by default: no request at all), over verified HTTPS with the optional
// Version_ca_file as extra trust anchors, no redirects, 5 s at most, a 4 KiB reply cap. It runs
// on a pool thread; a strictly newer release of our major version reaches the box on the main
// thread, if the box is still there.
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <string>

#include "gui/logic/version_query.h"

namespace pav::gui {

class TfAbout;

class UpdateCheck {
 public:
  UpdateCheck();
  ~UpdateCheck();  // cancels and waits for the running queries

  // Starts one query; false when there is nothing to ask (no or no https:// address).
  bool start(const UpdateSource& source, QPointer<TfAbout> about);
  // Ends the running queries and waits for them (at most `ms`).
  void stop(int ms = 2000);
  // No query is running: any answer has been handed to the main thread's queue.
  bool idle() const { return pool_.activeThreadCount() == 0; }

 private:
  QThreadPool pool_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace pav::gui
