#pragma once
// The one way forms and worker threads tell the main window about a change: three integers,
// delivered to one callback on the main (GUI) thread.
#include <QObject>
#include <functional>

namespace pav::gui {

class tAllOSMessageHandler {
 public:
  using tAllOSMessage = std::function<void(int aMessageID, int aData1, int aData2)>;

  // Create on the main thread, after the application object.
  explicit tAllOSMessageHandler(tAllOSMessage aMessageCallBack = {});
  void set_callback(tAllOSMessage cb) { fOnMessage = std::move(cb); }

  // On the main thread the callback runs before this returns; from any other thread this
  // returns at once and the callback runs later on the main thread, in the order posted.
  void PostMessage(int aMessageID, int aData1, int aData2);

 private:
  void deliver(int id, int d1, int d2) const;
  tAllOSMessage fOnMessage;
  QObject receiver_;  // lives on the main thread; queued calls run in its event loop
};

}  // namespace pav::gui
