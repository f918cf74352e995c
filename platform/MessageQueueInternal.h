// What the runtime's thread entry (CoInitialize) needs of the message queues.
#pragma once

#include <memory>

namespace kiv {

class ThreadMessageQueue;

// The calling thread's queue; made first when create is set.
std::shared_ptr<ThreadMessageQueue> CurrentQueue(bool create);
// Counts one entry of the calling thread; true for the first.
bool EnterThread();
// Counts one leave; the last releases the thread's queue. False when the
// thread had not entered.
bool LeaveThread();
bool IsThreadEntered();

}  // namespace kiv
