/*
 * Asks for the latest version on a pool thread and, when the reply names a newer release, queues
 * its number for the main thread. One shared cancel flag links start, stop and the running query.
 */
#include "gui/main/update_check.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "gui/common/about_dialog.h"
#include "gui/logic/window_rules.h"
#include "platform/https/https_client.h"

namespace pav::gui {

UpdateCheck::UpdateCheck() : cancel_(std::make_shared<std::atomic<bool>>(false)) { pool_.setMaxThreadCount(2); }

UpdateCheck::~UpdateCheck() { stop(); }

bool UpdateCheck::start(const UpdateSource& source, QPointer<TfAbout> about) {
  if (!https::is_https_url(source.url)) return false;
  *cancel_ = false;
  // The task holds its own reference to the flag, so it reads nothing through this object.
  auto cancel = cancel_;
  pool_.start([source, about, cancel] {
    const std::string reply = query_latest_version(source, cancel.get());
    std::string version;
    if (reply.empty() || !is_newer_release(reply, kBuildVersion, &version)) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [about, v = QString::fromStdString(version)] {
          if (about) about->show_update(v);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void UpdateCheck::stop(int ms) {
  *cancel_ = true;
  pool_.waitForDone(ms);
}

}  // namespace pav::gui
