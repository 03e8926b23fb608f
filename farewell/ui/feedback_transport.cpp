/*
 * Builds the system text from Qt's product name and kernel version, and a sender that reports
 * failure.
 */
#include "farewell/ui/feedback_transport.h"

#include <QString>
#include <QSysInfo>

std::string os_text() {
  return (QSysInfo::prettyProductName() + " (" + QSysInfo::kernelVersion() + ")").toStdString();
}

pav::farewell::FeedbackSender https_sender() {
  return [](const pav::farewell::FeedbackPost&) {
    return pav::farewell::SendOutcome{false, "this build has no HTTPS client"};
  };
}
