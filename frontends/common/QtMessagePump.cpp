#include "frontends/common/QtMessagePump.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include "kiv/automation.h"
#include "kiv/message_queue.h"

namespace kiv {

QtMessagePump::QtMessagePump(QObject* parent) : QObject(parent) {
    entered_runtime_ = SUCCEEDED(CoInitialize(nullptr));
    if (!entered_runtime_) return;
    const int fd = MessageQueueFd();
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QtMessagePump::PumpNow);
}

QtMessagePump::~QtMessagePump() {
    delete notifier_;
    notifier_ = nullptr;
    if (entered_runtime_) CoUninitialize();
}

void QtMessagePump::PumpNow() {
    if (pumping_ || !notifier_) return;
    pumping_ = true;
    notifier_->setEnabled(false);
    try {
        delivered_ += PumpMessages();
    } catch (...) {
        // Handlers do not throw past the event sink; anything else that does
        // stops here rather than inside Qt's loop.
        qWarning("kiv: a message of the automation runtime failed");
    }
    notifier_->setEnabled(true);
    pumping_ = false;
}

}  // namespace kiv
