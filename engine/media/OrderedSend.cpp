#include "engine/media/OrderedSend.h"

#include <unistd.h>

namespace kiv {

bool SendOrdered(CKivThreadUI& thread, int32_t id, void* first, void* second) {
    if (thread.IsCurrentThread()) return false;  // it would wait for itself
    OrderedMessage message{id, first, second};
    for (;;) {
        if (thread.SendMsg(kOrderedMessageId, &message, nullptr, false)) break;
        if (thread.IsClosed()) return false;
        // The queue is full: the thread is running it down.
        usleep(1000);
    }
    // A thread that stops runs what is queued first, so the carrier is run.
    message.done.acquire();
    return true;
}

}  // namespace kiv
