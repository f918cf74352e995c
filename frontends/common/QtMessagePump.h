// kiv::QtMessagePump: the automation runtime's message queue of the
// user-interface thread, served from Qt's event loop.
//
// The engine delivers its events by posting them to the queue of the thread
// that called Initialize; the queue's descriptor is readable while messages
// wait. A QSocketNotifier on that descriptor calls PumpMessages, so events
// reach their handlers from the running event loop, one batch per wake, and
// never while the thread is inside an engine call (the thread is busy in the
// call then, not in the loop).
//
// The pump enters the runtime itself (CoInitialize) and stays entered for its
// life, so the queue and its descriptor outlive every engine connection made
// on the thread. Make it before the first engine call. While a batch is
// delivered the notifier is off: a handler that opens a nested event loop (a
// message box) does not have further events delivered inside it.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace kiv {

class QtMessagePump : public QObject {
    Q_OBJECT

  public:
    explicit QtMessagePump(QObject* parent = nullptr);
    ~QtMessagePump() override;

    // False when the runtime could not give this thread a queue.
    bool IsActive() const { return notifier_ != nullptr; }
    // Messages delivered so far.
    quint64 Delivered() const { return delivered_; }

    // Delivers what waits now, as the notifier does.
    void PumpNow();

  private:
    bool entered_runtime_ = false;
    QSocketNotifier* notifier_ = nullptr;  // child of this object
    bool pumping_ = false;
    quint64 delivered_ = 0;
};

}  // namespace kiv
