#include "gui/main/update_check.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "gui/common/about_dialog.h"
#include "gui/logic/window_rules.h"
#include "platform/https/https_client.h"
#include "platform/ini.h"

namespace pav::gui {

UpdateSource read_update_source(const std::string& settings_file) {
  UpdateSource s;
  try {
    platform::IniFile ini;
    ini.load(settings_file);
    s.url = ini.read_string("Update", "Version_url", "");
    s.ca_file = ini.read_string("Update", "Version_ca_file", "");
  } catch (const std::exception&) {
  }
  return s;
}

UpdateCheck::UpdateCheck() : cancel_(std::make_shared<std::atomic<bool>>(false)) { pool_.setMaxThreadCount(2); }

UpdateCheck::~UpdateCheck() { stop(); }

bool UpdateCheck::start(const UpdateSource& source, QPointer<TfAbout> about) {
  if (!https::is_https_url(source.url)) return false;
  *cancel_ = false;
  auto cancel = cancel_;
  pool_.start([source, about, cancel] {
    https::Request req;
    req.url = source.url;
    req.method = https::Method::Get;
    req.ca_file = source.ca_file;
    req.connect_timeout_s = 5;
    req.total_timeout_s = 5;
    const https::Reply reply = https::send(req, cancel.get());
    std::string version;
    if (!reply.success() || !is_newer_release(reply.body, kBuildVersion, &version)) return;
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
