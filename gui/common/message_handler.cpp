/*
 * Brings three integers to one callback on the application's thread, by a direct call when already
 * there and through that thread's event loop otherwise.
 */
#include "gui/common/message_handler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace pav::gui {

tAllOSMessageHandler::tAllOSMessageHandler(tAllOSMessage aMessageCallBack)
    : fOnMessage(std::move(aMessageCallBack)) {
  if (QCoreApplication* app = QCoreApplication::instance()) receiver_.moveToThread(app->thread());
}

void tAllOSMessageHandler::deliver(int id, int d1, int d2) const {
  if (fOnMessage) fOnMessage(id, d1, d2);
}

void tAllOSMessageHandler::PostMessage(int aMessageID, int aData1, int aData2) {
  if (QThread::currentThread() == receiver_.thread()) {
    deliver(aMessageID, aData1, aData2);
    return;
  }
  // Calls still queued are dropped together with receiver_, a member, so they do not outlive the
  // `this` they hold.
  QMetaObject::invokeMethod(
      &receiver_, [this, aMessageID, aData1, aData2] { deliver(aMessageID, aData1, aData2); },
      Qt::QueuedConnection);
}

}  // namespace pav::gui
